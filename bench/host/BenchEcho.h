#pragma once
// The bench's plugin (service "BenchEcho"): "echo" answers its first argument, "big"
// answers that many bytes (an array-buffer result), "done" takes the page's report of a
// run and prints the run's figures (CallClock). Made by the plugin registry; main
// thread only.
#include "HollinLib/HLNPlugin.h"
#include "bench/common/CallClock.h"

class BenchEcho : public HLNPlugin {
public:
    BenchEcho();
    std::string className() const override { return "BenchEcho"; }

    void echo(const HLNInvokedUrlCommand& command);
    void big(const HLNInvokedUrlCommand& command);
    void done(const HLNInvokedUrlCommand& command);

private:
    CallClock m_clock;
};
