// The enumerated values of the data-access API (cursor location, object state, command type, cursor and
// lock types, parameter direction) under the numbers callers know them by. Type codes of fields and
// parameters are in engine_session.h (namespace adtype). Constants only; no state.
#pragma once

namespace tallo::ado {

// CursorLocationEnum
inline constexpr int kUseServer = 2;
inline constexpr int kUseClient = 3;

// ObjectStateEnum
inline constexpr int kStateClosed = 0;
inline constexpr int kStateOpen = 1;

// CommandTypeEnum
inline constexpr int kCmdUnspecified = -1;
inline constexpr int kCmdText = 1;
inline constexpr int kCmdUnknown = 8;

// CursorTypeEnum
inline constexpr int kOpenUnspecified = -1;
inline constexpr int kOpenForwardOnly = 0;
inline constexpr int kOpenKeyset = 1;
inline constexpr int kOpenDynamic = 2;
inline constexpr int kOpenStatic = 3;

// LockTypeEnum
inline constexpr int kLockUnspecified = -1;
inline constexpr int kLockReadOnly = 1;
inline constexpr int kLockPessimistic = 2;
inline constexpr int kLockOptimistic = 3;
inline constexpr int kLockBatchOptimistic = 4;

// ParameterDirectionEnum
inline constexpr int kParamUnknown = 0;
inline constexpr int kParamInput = 1;
inline constexpr int kParamOutput = 2;
inline constexpr int kParamInputOutput = 3;
inline constexpr int kParamReturnValue = 4;

}  // namespace tallo::ado
