/*
 * Places the visible items in rows of equally wide cells, filled from the left and from the top.
 * For each new rectangle setGeometry() gets the column count from columnsFor(), which tries every
 * count and compares picture sizes. The layout owns the items given to addItem() until takeAt()
 * hands them back.
 */
#include "ui/camera_grid.h"

#include <QWidget>

#include <algorithm>

namespace crivana::ui {

CameraGridLayout::CameraGridLayout(QWidget* parent, double aspect) : QLayout(parent), m_aspect(aspect) {}

CameraGridLayout::~CameraGridLayout() {
    // takeAt() returns null once the list is empty, which ends the loop. Deleting an item leaves
    // its widget alone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int CameraGridLayout::columnsFor(int count, QSize room, double aspect, int spacing) {
    if (count <= 1 || room.isEmpty())
        return 1;
    int best = 1;
    double bestArea = -1;
    for (int columns = 1; columns <= count; ++columns) {
        // Rounded up: five pictures in three columns need two rows.
        const int rows = (count + columns - 1) / columns;
        const double cellWidth = double(room.width() - (columns - 1) * spacing) / columns;
        const double cellHeight = double(room.height() - (rows - 1) * spacing) / rows;
        // Gaps alone can use up a small room; if no count leaves space, one column stays.
        if (cellWidth <= 0 || cellHeight <= 0)
            continue;
        // The tighter side limits the picture: a 400 x 180 cell at 16:9 holds one 320 wide.
        const double width = std::min(cellWidth, cellHeight * aspect);
        const double area = width * width / aspect;
        // Ties go to more columns: side by side reads better than stacked in a wide window.
        if (area >= bestArea * 1.001) {
            bestArea = area;
            best = columns;
        }
    }
    return best;
}

void CameraGridLayout::addItem(QLayoutItem* item) {
    m_items.push_back(item);
    invalidate();
}

QLayoutItem* CameraGridLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

QSize CameraGridLayout::sizeHint() const {
    return {640, 360};
}

QSize CameraGridLayout::minimumSize() const {
    return {160, 90};
}

void CameraGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.push_back(item);
    const QRect room = rect.marginsRemoved(contentsMargins());
    const int count = int(shown.size());
    const int gap = spacing() < 0 ? 0 : spacing();
    // The minimum is capped by the count, so a single picture still gets one column. The result is
    // at least 1 even with nothing shown, which keeps the divisions below valid.
    m_columns = std::max(columnsFor(count, room.size(), m_aspect, gap), std::min(count, m_minimumColumns));
    if (count == 0)
        return;
    const int rows = (count + m_columns - 1) / m_columns;
    for (int i = 0; i < count; ++i) {
        const int row = i / m_columns, column = i % m_columns;
        // The last row's cameras keep the others' width and stand centred.
        const int inRow = row == rows - 1 ? count - row * m_columns : m_columns;
        const int cellWidth = (room.width() - (m_columns - 1) * gap) / m_columns;
        const int lead = (room.width() - inRow * cellWidth - (inRow - 1) * gap) / 2;
        // Both edges come from the whole height, so rounding does not add up: 100 pixels in three
        // rows without gaps split at 33 and 66 and end at 100.
        const int top = room.top() + row * (room.height() + gap) / rows;
        const int bottom = room.top() + (row + 1) * (room.height() + gap) / rows - gap;
        shown[std::size_t(i)]->setGeometry(
            QRect(room.left() + lead + column * (cellWidth + gap), top, cellWidth, bottom - top));
    }
}

}  // namespace crivana::ui
