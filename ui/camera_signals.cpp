/*
 * Turns lists of aspects into Qt connections from the session's cameras to a screen's callbacks.
 * Registered handlers are kept in a list, and their camera connections all hang on one context
 * object, m_bound. When the set of cameras changes, that object is replaced and the kept handlers
 * are connected again, so a handler may be registered before there is a camera to follow.
 * Registering a handler does not run it; it runs on later signals.
 */
#include "ui/camera_signals.h"

namespace crivana::ui {

CameraSignals::CameraSignals(std::shared_ptr<SessionProvider> session, QObject* parent)
    : QObject(parent), m_session(std::move(session)) {
    m_bound = new QObject(this);
    // Rebinding comes before the signal, so listeners of camerasChanged find the handlers already
    // on the new cameras.
    connect(m_session->camerasNotifier(), &Notifier::changed, this, [this] {
        bind();
        Q_EMIT camerasChanged();
    });
}

void CameraSignals::on(std::initializer_list<Aspect> aspects, std::function<void()> show, Scope scope) {
    m_handlers.push_back({aspects, std::move(show), scope});
    // Binding just the new handler leaves the earlier connections alone, with none made twice.
    bind(m_handlers.back());
}

void CameraSignals::bind() {
    // Qt drops a connection when its context object is destroyed, so this one delete clears the
    // old set. Without it, a camera that stayed would call each handler twice.
    delete m_bound;
    m_bound = new QObject(this);
    for (const Handler& handler : m_handlers)
        bind(handler);
}

void CameraSignals::bind(const Handler& handler) {
    std::vector<SessionProvider::ControllerPtr> cameras;
    if (m_session->controller())
        cameras.push_back(m_session->controller());
    const auto& paired = m_session->parentCams();
    cameras.insert(cameras.end(), paired.begin(), paired.end());
    // With no controller of the station's own, the camera kept here is the first paired one.
    if (handler.scope == Scope::first && cameras.size() > 1)
        cameras.resize(1);
    QObject* context = m_bound;
    const auto show = handler.show;
    for (const auto& camera : cameras) {
        for (const Aspect aspect : handler.aspects) {
            switch (aspect) {
                case Aspect::status:
                    connect(&camera->sessionStatus(), &SessionStatus::statusChanged, context, show);
                    connect(&camera->sessionStatus(), &SessionStatus::linkedChanged, context, show);
                    connect(&camera->networkPath(), &NetworkPath::changed, context, show);
                    break;
                case Aspect::cry:
                    connect(&camera->cryAlerts(), &CryAlerts::activeChanged, context, show);
                    break;
                case Aspect::lost:
                    connect(&camera->connectionWatch(), &ConnectionWatch::lostChanged, context, show);
                    break;
                case Aspect::recording:
                    connect(camera->recordingNotifier(), &Notifier::changed, context, show);
                    break;
                case Aspect::controls:
                    connect(&camera->babyControls(), &BabyControls::changed, context, show);
                    break;
                case Aspect::talk:
                    connect(&camera->talkBack(), &TalkBack::activeChanged, context, show);
                    break;
                case Aspect::trust:
                    // A null trust object adds no connections.
                    if (BabyTrust* baby = camera->babyTrust()) {
                        connect(baby, &BabyTrust::requestsChanged, context, show);
                        connect(baby, &BabyTrust::watchersChanged, context, show);
                        connect(baby, &BabyTrust::refused, context, show);
                    }
                    if (ParentTrust* parent = camera->parentTrust()) {
                        connect(parent, &ParentTrust::stateChanged, context, show);
                        connect(parent, &ParentTrust::strangerTried, context, show);
                    }
                    break;
            }
        }
    }
}

}  // namespace crivana::ui
