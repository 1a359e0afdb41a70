#pragma once

#include <optional>
#include <string_view>

namespace crivana {

/// Where a recording is made: on the baby station, or by a parent station from the stream it receives.
enum class RecordingSink { baby, parentLocal };

std::string_view name(RecordingSink sink);
/// Lenient: trimmed; "parentLocal", "parent_local", "local" and "thisComputer" mean parentLocal; anything
/// else baby.
RecordingSink recordingSinkFromName(std::optional<std::string_view> name);

}  // namespace crivana
