#pragma once
// The application's host view controller: the host as it is, for the application to
// extend. Owned by the window; main thread only.
#include "HollinLib/HLNViewController.h"

class MainViewController : public HLNViewController {
public:
    using HLNViewController::HLNViewController;
};
