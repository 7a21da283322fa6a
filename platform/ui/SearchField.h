#pragma once
// A text field for a search: the same model as TextField (its handlers fire on every edit,
// so a list can filter as the person types), drawn by the GTK backend as a GtkSearchEntry
// (a search icon and a clear button). Ownership and threading as View.
#include "platform/ui/TextField.h"

namespace plat {

class SearchField : public TextField {
public:
    using TextField::TextField;
    std::type_index drawnAs() const override { return typeid(SearchField); }
};

}  // namespace plat
