#pragma once
// Every event handler that the layer calls (timer ticks, socket events, menu
// commands, a form's handlers) runs through InvokeEvent: an error that escapes the
// handler goes to the installed sink (the application object's exception handling)
// and never crosses into Qt.

#include "platform/classes.h"

#include <functional>

using TEventErrorSink = std::function<void(TObject *Sender, Exception &E)>;

void InvokeEvent(TObject *Sender, const std::function<void()> &handler);

// Passes an error to the sink as InvokeEvent does; used by a component that
// raises an error of its own after a handler has returned.
void RaiseToSink(TObject *Sender, Exception &E);

// Without a sink (a test of one component alone) escaped errors are written to
// standard error and dropped.
void SetEventErrorSink(TEventErrorSink sink);
