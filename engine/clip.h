#pragma once

// A clip of what one received connection showed and said: the recent past it kept as it came (still
// encoded) and what follows, written without decoding the picture.

#include "platform/result.h"

#include <chrono>
#include <memory>
#include <string>

namespace crivana::engine {

class Clip {
public:
    virtual ~Clip() = default;
    /// The file: the base path asked for, with the extension its picture's format takes (".mp4"
    /// for H.264, ".webm" for VP8, which MP4 writers of this platform do not take).
    virtual std::string path() const = 0;
    /// The picture taken from its first key frame, as JPEG, beside the clip; empty before it exists.
    virtual std::string thumbnailPath() const = 0;
    /// How much it holds so far, from its first picture.
    virtual std::chrono::milliseconds written() const = 0;
    /// It ends once it holds `length` (never beyond the most it may hold), unless held open.
    virtual void setLength(std::chrono::milliseconds length) = 0;
    /// While held open it goes on past its length, up to the most it may hold.
    virtual void holdOpen(bool held) = 0;
    /// Ends it with what it holds.
    virtual void finish() = 0;
    /// The file is complete, or failed.
    virtual bool finished() const = 0;
    /// It could not be written (a full or read-only disk); told once finished.
    virtual bool failed() const { return false; }
};
using ClipPtr = std::shared_ptr<Clip>;

struct ClipRequest {
    std::string peerConnectionId;
    /// Without an extension; the clip adds the one its format takes.
    std::string basePath;
    /// It begins at the last key frame at least this long before the newest picture kept.
    std::chrono::milliseconds back{10'000};
    std::chrono::milliseconds length{30'000};
    /// The most it holds, however long it is held open.
    std::chrono::milliseconds longest{120'000};
};

}  // namespace crivana::engine
