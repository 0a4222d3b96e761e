/*
 * Runs event handlers behind a barrier that turns whatever they throw into an Exception and hands
 * it to one process-wide sink.
 */
#include "platform/events.h"

#include <cstdio>

namespace {
TEventErrorSink &sink()
{
    // Created on first use, so a sink may be set even while other static objects are being built.
    static TEventErrorSink instance;
    return instance;
}
} // namespace

void SetEventErrorSink(TEventErrorSink s) { sink() = std::move(s); }

void RaiseToSink(TObject *Sender, Exception &E)
{
    if (sink()) {
        try {
            sink()(Sender, E);
        } catch (...) {
            // An error inside the sink itself has nowhere further to go.
        }
        return;
    }
    std::fprintf(stderr, "unhandled event error: %s\n", E.what());
}

void InvokeEvent(TObject *Sender, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (Exception &e) {
        // Passes on the thrown object itself; the branches below must build a new Exception.
        RaiseToSink(Sender, e);
    } catch (const std::exception &e) {
        Exception wrapped(String::fromUtf8(e.what()));
        RaiseToSink(Sender, wrapped);
    } catch (...) {
        Exception wrapped(QStringLiteral("Unknown error"));
        RaiseToSink(Sender, wrapped);
    }
}
