/*
 * Turns one table of script descriptions into both the Lua text given to Redis and the argument
 * lists sent with it. A script's list of names feeds both sides: luaTables numbers the names for
 * the Lua text, and ScriptArgs puts each value at the position of its name, so the two cannot
 * drift apart. Scripts of the room kind take the shared arguments first and have the shared room
 * text ahead of their own. The table and the finished texts are built once, on first use, and only
 * read after that.
 */
#include "server/room_scripts.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace crivana::server {

// Embedded at build time from server/lua/*.lua.
extern const char* const kRoomLua;
extern const char* const kJoinLua;
extern const char* const kPollLua;
extern const char* const kSendLua;
extern const char* const kLeaveLua;
extern const char* const kOwnerLua;
extern const char* const kWindowLua;
extern const char* const kSeenLua;
extern const char* const kReconcileLua;

namespace {

// Every room script's first arguments, read by the shared room part. "key" is the digest of the key the
// request came with ('' without one).
const std::vector<std::string_view> kRoomArgs{"room",        "ttl",    "maxCount", "maxBytes", "overhead",
                                              "wakeChannel", "client", "skew",     "key"};

struct Script {
    bool room;  // follows the shared room part, and takes its arguments first
    std::vector<std::string_view> names;
    // The address of the extern pointer, followed only when scriptSource joins the texts.
    const char* const* text;
};

// The shared part has nine names, so a room script's first own argument is ARG number 10.
std::vector<std::string_view> roomArgsAnd(std::initializer_list<std::string_view> own) {
    std::vector<std::string_view> names = kRoomArgs;
    names.insert(names.end(), own);
    return names;
}

const std::map<std::string_view, Script>& scripts() {
    // Lives until the program ends, which ScriptArgs relies on: it keeps a reference to a script's
    // names, not a copy.
    static const std::map<std::string_view, Script> all{
        {"join", {true, roomArgsAnd({"peer", "role", "maxParents", "missAllowed"}), &kJoinLua}},
        {"poll", {true, roomArgsAnd({"peer", "role", "since", "most", "look", "mostBytes"}), &kPollLua}},
        {"send",
         {true,
          roomArgsAnd({"peer", "to", "asBaby", "asParent", "reportType", "rate", "burst", "budget",
                       "clientBudget", "answering"}),
          &kSendLua}},
        {"leave", {true, roomArgsAnd({"peer", "how", "to", "ms", "rate", "burst"}), &kLeaveLua}},
        {"owner", {true, roomArgsAnd({"peer"}), &kOwnerLua}},
        {"window", {false, {"limit", "member"}, &kWindowLua}},
        {"seen", {false, {"mode", "entry", "lifetime", "skew", "timeout", "most"}, &kSeenLua}},
        {"reconcile", {false, {"cursor", "count"}, &kReconcileLua}},
    };
    return all;
}

const Script& scriptNamed(std::string_view name) {
    auto found = scripts().find(name);
    if (found == scripts().end())
        throw std::logic_error("no room script named " + std::string(name));
    return found->second;
}

// The names become keys of the Lua table STATUS. miss, admit and left all stand for 1, so an
// answer can be read only by knowing which script gave it.
constexpr std::pair<std::string_view, ScriptStatus> kStatuses[]{
    {"notMember", ScriptStatus::notMember},
    {"miss", ScriptStatus::miss},
    {"admit", ScriptStatus::admit},
    {"left", ScriptStatus::left},
    {"heard", ScriptStatus::heard},
    {"ok", ScriptStatus::ok},
    {"notJoined", ScriptStatus::notJoined},
    {"conflict", ScriptStatus::conflict},
    {"gone", ScriptStatus::gone},
    {"tooFast", ScriptStatus::tooFast},
    {"queueFull", ScriptStatus::queueFull},
    {"clientShare", ScriptStatus::clientShare},
    {"otherStation", ScriptStatus::otherStation},
    {"retired", ScriptStatus::retired},
    {"busy", ScriptStatus::busy},
};

// For "window" the text begins: local ARG = {limit = 1, member = 2}. The positions start at 1
// because Lua counts the arguments of a script from 1.
std::string luaTables(const Script& script) {
    std::string text = "local ARG = {";
    for (std::size_t i = 0; i < script.names.size(); ++i)
        text += (i ? ", " : "") + std::string(script.names[i]) + " = " + std::to_string(i + 1);
    text += "}\nlocal STATUS = {";
    bool first = true;
    for (const auto& [name, status] : kStatuses) {
        text +=
            (first ? "" : ", ") + std::string(name) + " = " + std::to_string(static_cast<long long>(status));
        first = false;
    }
    return text + "}\n";
}

}  // namespace

// m_names must stay declared ahead of m_values in the class: members are set up in that order, and
// the second takes its size from the first.
ScriptArgs::ScriptArgs(std::string_view script)
    : m_names(scriptNamed(script).names), m_values(m_names.size()) {}

ScriptArgs& ScriptArgs::set(std::string_view name, std::string value) {
    auto found = std::find(m_names.begin(), m_names.end(), name);
    if (found == m_names.end())
        throw std::logic_error("a room script has no argument named " + std::string(name));
    m_values[std::size_t(found - m_names.begin())] = std::move(value);
    return *this;
}

std::vector<std::string> ScriptArgs::values() const {
    std::vector<std::string> out;
    out.reserve(m_values.size());
    // An unset argument still takes its place as '', or each later one would move to another
    // script argument's position.
    for (const auto& value : m_values)
        out.push_back(value.value_or(""));
    return out;
}

const std::string& scriptSource(std::string_view name) {
    static const std::map<std::string_view, std::string> sources = [] {
        std::map<std::string_view, std::string> made;
        // The tables come first because Lua sees a local only in the text after it, and both the
        // room part and the script's own text may use them.
        for (const auto& [scriptName, script] : scripts())
            made[scriptName] = luaTables(script) + (script.room ? kRoomLua : "") + *script.text;
        return made;
    }();
    // Makes an unknown name fail with the error that states it, before at() would throw its own.
    scriptNamed(name);
    return sources.at(name);
}

std::vector<std::string> scriptNames() {
    std::vector<std::string> names;
    for (const auto& [name, script] : scripts())
        names.emplace_back(name);
    return names;
}

}  // namespace crivana::server
