/*
 * Creates the parent flow on first use and stores it in the given Screens, so later calls return
 * the same one.
 */
#include "ui/screens.h"

#include "providers/parent_session_flow.h"

namespace crivana::ui {

ParentSessionFlow& parentFlow(Screens& screens) {
    if (!screens.flow)
        screens.flow = std::make_shared<ParentSessionFlow>(screens.session, screens.settings,
                                                           screens.remembered, nullptr);
    return *screens.flow;
}

}  // namespace crivana::ui
