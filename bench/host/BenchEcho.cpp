/*
 * Registers three actions; echo and big record each call's arrival on the clock before answering,
 * and done passes the page's report to the clock, which prints the run and starts a new one.
 */
#include "bench/host/BenchEcho.h"

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNPluginResult.h"

BenchEcho::BenchEcho()
{
    addAction("echo", &BenchEcho::echo);
    addAction("big", &BenchEcho::big);
    addAction("done", &BenchEcho::done);
}

void BenchEcho::echo(const HLNInvokedUrlCommand& command)
{
    // Recorded before the answer is sent, so each interval runs from one arrival to the next.
    m_clock.callArrived();
    commandDelegate()->sendPluginResult(HLNPluginResult(HLNResultStatus::OK, command.argumentAtIndex(0)),
                                        command.callbackId());
}

void BenchEcho::big(const HLNInvokedUrlCommand& command)
{
    m_clock.callArrived();
    const HLNValue size = command.argumentAtIndex(0);
    // A size that is not an unsigned number gives an empty buffer; the bytes are all 0x5a.
    HLNBytes bytes(size.is_number_unsigned() ? size.get<std::size_t>() : 0, 0x5a);
    commandDelegate()->sendPluginResult(HLNPluginResult(HLNResultStatus::OK, HLNValue::binary(std::move(bytes))),
                                        command.callbackId());
}

void BenchEcho::done(const HLNInvokedUrlCommand& command)
{
    // done records no arrival, so it adds no interval; the report is turned into JSON text for the
    // result line.
    m_clock.finish(HLNJSONWriter::scriptLiteral(command.argumentAtIndex(0)));
}
