#pragma once
// The kinds of load the engines report to the navigation hook
// (HLNPlugin::shouldOverrideLoadWithRequest), numbered as the hook receives them.
enum HLNNavigationType : int {
    HLNNavigationTypeLinkClicked = 0,
    HLNNavigationTypeFormSubmitted = 1,
    HLNNavigationTypeBackForward = 2,
    HLNNavigationTypeReload = 3,
    HLNNavigationTypeFormResubmitted = 4,
    HLNNavigationTypeOther = 5,
};
