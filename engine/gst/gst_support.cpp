/*
 * Brings results from GStreamer's threads to the Qt main thread and wraps the GStreamer calls that
 * need care with errors and ownership. A promise from newPromise carries a completion; when its
 * state changes, promiseChanged turns the outcome into a PromiseReply and posts it, and the
 * waiting coroutine resumes on the main thread.
 */
#include "gst/gst_support.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace crivana::engine::gst {

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void postToMain(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to: fn is dropped, and a
    // coroutine waiting for it stays suspended.
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

std::string promiseError(const GstStructure* reply) {
    if (!reply || !gst_structure_has_field(reply, "error"))
        return {};
    GError* error = nullptr;
    // gst_structure_get hands out a copy of the error, which must be freed here.
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

GstElement* parseBin(const std::string& description, std::string& error) {
    GError* gerror = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &gerror);
    // The parser can return a bin together with an error; that counts as failure too, and the bin
    // is released.
    if (!bin || gerror) {
        error = gerror && gerror->message ? gerror->message : "could not build a media branch";
        if (gerror)
            g_error_free(gerror);
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

namespace {

void promiseChanged(GstPromise* promise, gpointer data) {
    const auto& done = *static_cast<Completion<PromiseReply>*>(data);
    PromiseReply result;
    switch (gst_promise_wait(promise)) {
        case GST_PROMISE_RESULT_REPLIED: {
            const GstStructure* reply = gst_promise_get_reply(promise);
            result.error = promiseError(reply);
            // The promise owns its reply, so a copy is kept. A promise answered without a
            // structure gets an empty one instead, so a null reply here means an error.
            if (reply && result.error.empty())
                result.reply = gst_structure_copy(reply);
            else if (!reply)
                result.reply = gst_structure_new_empty("empty-reply");
            break;
        }
        case GST_PROMISE_RESULT_INTERRUPTED:
            result.error = "the operation was interrupted";
            break;
        case GST_PROMISE_RESULT_EXPIRED:
            result.error = "the operation expired";
            break;
        default:
            result.error = "the operation did not complete";
            break;
    }
    // std::function needs a copyable callable and PromiseReply can only be moved, hence the
    // shared_ptr. The completion is captured by value because the one behind data dies with the
    // promise.
    postToMain([done, result = std::make_shared<PromiseReply>(std::move(result))]() mutable {
        done.complete(std::move(*result));
    });
}

}  // namespace

GstPromise* newPromise(Completion<PromiseReply> done) {
    return gst_promise_new_with_change_func(
        promiseChanged, new Completion<PromiseReply>(std::move(done)),
        [](gpointer data) { delete static_cast<Completion<PromiseReply>*>(data); });
}

void useEngineClock(GstElement* pipeline, GstClockTime baseTime) {
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    // With a start time set, the pipeline would pick its own base time on going to PLAYING and
    // overwrite the one given here.
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, baseTime);
}

}  // namespace crivana::engine::gst
