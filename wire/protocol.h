#pragma once

// Field and operation names of the wire protocol (docs/protocol.md).
namespace Wire {
inline constexpr char kId[] = "id";
inline constexpr char kOp[] = "op";
inline constexpr char kSession[] = "session";
inline constexpr char kError[] = "error";
// Beside "error" when a client must act on the kind of refusal, not show it only.
inline constexpr char kErrorCode[] = "code";

inline constexpr char kOpPrepare[] = "prepare";
inline constexpr char kOpExecute[] = "execute";
inline constexpr char kOpClose[] = "close";
inline constexpr char kOpPing[] = "ping";
inline constexpr char kOpLogout[] = "logout";

inline constexpr char kType[] = "type";
inline constexpr char kText[] = "text";
inline constexpr char kHandle[] = "handle";
inline constexpr char kParams[] = "params";
inline constexpr char kValues[] = "values";

inline constexpr char kParamName[] = "name";
inline constexpr char kParamKind[] = "kind";
inline constexpr char kParamDirection[] = "direction";

// A table result whose rows go on in later frames of the same reply.
inline constexpr char kRows[] = "rows";
inline constexpr char kContinued[] = "continued";

// The refusal of a call whose session has ended; clients that predate the
// code know it by its text, so the text stays as it is.
inline constexpr char kSessionEndedCode[] = "session-ended";
inline constexpr char kSessionEndedText[] = "not logged in: log in again";

inline constexpr int kDefaultPort = 45050;
} // namespace Wire
