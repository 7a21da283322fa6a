#pragma once
// Times a bench run on the native side: the moment each call of the page arrives, and at
// the page's closing report one "result" line on standard output with the page's report
// and the intervals between consecutive arrivals in microseconds. In a sequential run a
// call is made in the answer of the one before, so each interval is one whole round
// trip (page → native → page → native). Main thread only.
#include <chrono>
#include <string>
#include <vector>

class CallClock {
public:
    void callArrived() { m_arrivals.push_back(std::chrono::steady_clock::now()); }
    // Prints `result {"page":<pageReport>,"intervalsUs":[...]}` and starts a new run.
    void finish(const std::string& pageReportJSON);

private:
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
};
