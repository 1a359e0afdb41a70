#pragma once

// The Lua scripts that keep the room rules in Redis, and the names of their arguments and answers:
// the C++ fills arguments and reads answers by these names, and each script gets the same names as
// the Lua tables ARG and STATUS ahead of its text. The scripts themselves are server/lua/*.lua.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crivana::server {

/// The first value of a room script's answer.
enum class ScriptStatus : long long {
    notMember = 0,  // leave: the peer was not in the room
    miss = 1,       // join: into a room without a baby station; the service-wide brake must allow it
    admit = 1,      // poll: not a member (dropped while silent): admit it, then look again
    left = 1,       // leave: done
    heard = 2,      // leave 'expire': heard of lately, so kept
    ok = 200,
    notJoined = 403,
    conflict = 409,
    gone = 410,
    tooFast = 429,
    queueFull = 430,
    clientShare = 431,
    otherStation = 432,  // the peer id is bound to another key
    retired = 433,       // the peer id lost its binding: nobody may act as it; 1 beside it when just now
    busy = 503,
};

/// One script's arguments, set by name in any order; one not set goes as ''.
class ScriptArgs {
public:
    /// For `script`: "join", "poll", "send", "leave", "owner", "window", "seen" or "reconcile".
    explicit ScriptArgs(std::string_view script);
    /// Throws std::logic_error for a name the script does not have.
    ScriptArgs& set(std::string_view name, std::string value);
    /// In the script's order.
    std::vector<std::string> values() const;

private:
    const std::vector<std::string_view>& m_names;
    std::vector<std::optional<std::string>> m_values;
};

/// The script's whole text: the names, the shared room part for a room script, then its own.
const std::string& scriptSource(std::string_view script);
/// Every script's name.
std::vector<std::string> scriptNames();

}  // namespace crivana::server
