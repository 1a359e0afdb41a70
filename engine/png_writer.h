#pragma once

#include <QByteArray>

class QImage;

namespace crivana::engine {

/// A PNG of an RGB888 picture, stored without compression or row filters. A picture goes to the
/// recorder on this computer several times a second, where speed matters and size does not:
/// choosing a row filter costs more than everything else the recorder does to a picture.
/// Empty for a null picture or another format.
QByteArray writeStoredPng(const QImage& rgb888);

}  // namespace crivana::engine
