#include "models/recording_sink.h"

#include "models/enum_names.h"
#include "platform/json.h"

namespace crivana {

namespace {
constexpr auto kNames = detail::enumNames<RecordingSink>("baby", "parentLocal");
}

std::string_view name(RecordingSink sink) {
    return kNames(sink);
}

RecordingSink recordingSinkFromName(std::optional<std::string_view> name) {
    if (!name || name->empty())
        return RecordingSink::baby;
    const std::string text = trimmed(*name);
    if (text == "parent_local" || text == "local" || text == "thisComputer")
        return RecordingSink::parentLocal;
    return kNames.find(text).value_or(RecordingSink::baby);
}

}  // namespace crivana
