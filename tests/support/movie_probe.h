#pragma once

// What GStreamer reads back from a movie file the recorder wrote.

#include <QString>

#include <string>
#include <utility>

namespace crivana::test {

struct Movie {
    bool readable = false;
    int width = 0, height = 0;
    std::string videoCodec, profile;
    int channels = 0, rate = 0;
    double seconds = 0;
};

/// GStreamer's discoverer on the file.
Movie discover(const QString& path);
/// The end time of the last video and of the last audio sample, by demuxing the whole file.
std::pair<double, double> trackSeconds(const QString& path);

}  // namespace crivana::test
