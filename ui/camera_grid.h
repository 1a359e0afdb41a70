#pragma once

#include <QLayout>
#include <QList>

namespace crivana::ui {

/// Lays the camera panes out in the rows and columns that keep each picture largest for the room
/// it has (pictures of `aspect`, width over height): side by side in a wide window, two by two for
/// four. Hidden widgets take no place.
class CameraGridLayout : public QLayout {
    Q_OBJECT
public:
    explicit CameraGridLayout(QWidget* parent = nullptr, double aspect = 16.0 / 9.0);
    ~CameraGridLayout() override;

    /// How many columns give `count` pictures the largest size in `room`.
    static int columnsFor(int count, QSize room, double aspect, int spacing);
    int columns() const { return m_columns; }
    /// Never fewer columns than this while there are as many pictures (full screen: two side by side).
    void setMinimumColumns(int columns) { m_minimumColumns = columns; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

private:
    QList<QLayoutItem*> m_items;
    double m_aspect;
    int m_columns = 1;
    int m_minimumColumns = 1;
};

}  // namespace crivana::ui
