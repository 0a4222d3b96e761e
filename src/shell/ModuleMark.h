#pragma once

#include "platform/net/scktcomp.h"

// Connections from the module are told apart from any other peer by a mark
// in the socket's user data: the address of this tag.
inline int FromModuleMarkTag;

inline bool IsFromModule(const TCustomWinSocket *s) { return s && s->Data == &FromModuleMarkTag; }

inline void MarkFromModule(TCustomWinSocket *s) { s->Data = &FromModuleMarkTag; }
