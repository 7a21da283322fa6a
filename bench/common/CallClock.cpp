#include "bench/common/CallClock.h"

#include <cstdio>

void CallClock::finish(const std::string& pageReportJSON)
{
    callArrived();  // the report is made in the last answer: it closes the last interval
    std::string line = "result {\"page\":" + pageReportJSON + ",\"intervalsUs\":[";
    for (std::size_t i = 1; i < m_arrivals.size(); ++i) {
        const auto us = std::chrono::duration_cast<std::chrono::nanoseconds>(m_arrivals[i] - m_arrivals[i - 1]).count() / 1000.0;
        char number[32];
        std::snprintf(number, sizeof number, "%s%.1f", i > 1 ? "," : "", us);
        line += number;
    }
    line += "]}\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    m_arrivals.clear();
}
