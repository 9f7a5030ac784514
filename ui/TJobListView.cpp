/*
 * The job list as a single-selection, row-wise tree without expansion, drawn either as cards or as
 * a table of columns. Keyboard and mouse handlers all select through SelectRow, and CurrentRow
 * counts a current index only when its row is also selected. In card view, clicks, double-clicks
 * and hover are tested against a TJobCard built anew from the row's current rectangle, font and
 * App().Options, so hit testing follows what is drawn now. The hovered row and part are kept in
 * m_hoverRow and m_hoverPart, and only a change repaints the rows involved.
 */
#include "ui/TJobListView.h"

#include "ui/TJobItemDelegate.h"
#include "ui/TJobListModel.h"

#include "core/settings/TAppGlobals.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

TJobListView::TJobListView(QWidget* parent)
    : QTreeView(parent) {
    setObjectName(QStringLiteral("lbJobsList"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setItemDelegate(new TJobItemDelegate(this));
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
}

// Designed heights are pixels at 96 dpi; for example a table row of 26 on a 144 dpi screen gives
// qRound(26 * 144 / 96) = 39.
int TJobListView::ItemHeight() const {
    const int designed = m_cards ? TJobCard::ItemHeight : 26;
    return qRound(designed * logicalDpiY() / 96.0);
}

void TJobListView::SetCardView(bool cards) {
    m_cards = cards;
    header()->setVisible(!cards);
    // Columns from colType on are hidden in card view and shown again in the table; columns before
    // colType stay visible in both.
    for (int column = TJobListModel::colType; column < TJobListModel::ColumnCount; ++column)
        setColumnHidden(column, cards);
    if (!cards)
        FitColumns();
    // The old hover row and part belong to the previous layout, so they are dropped along with the
    // hand cursor.
    m_hoverRow = -1;
    m_hoverPart = TJobCard::cpNone;
    unsetCursor();
    // The uniform row height is measured again from the delegate.
    doItemsLayout();
    viewport()->update();
}

void TJobListView::FitColumns() {
    // Each column but the last as wide as its title and texts, within reason for long job names
    // and paths; the last one takes the rest.
    const int widest = fontMetrics().averageCharWidth() * 40;
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) * 2;
    for (int column = 0; column + 1 < TJobListModel::ColumnCount; ++column) {
        const int wanted = qMax(header()->sectionSizeHint(column), sizeHintForColumn(column)) + margin;
        header()->resizeSection(column, qMin(wanted, widest));
    }
}

TJob* TJobListView::JobAtRow(int row) const {
    return model() ? TJobListModel::JobOf(model()->index(row, 0)) : nullptr;
}

int TJobListView::CurrentRow() const {
    const QModelIndex index = currentIndex();
    // A current index alone is not enough, because clearSelection leaves it in place; the row must
    // also be selected, otherwise the result is -1.
    return index.isValid() && selectionModel() && selectionModel()->isRowSelected(index.row(), QModelIndex())
               ? index.row()
               : -1;
}

TJob* TJobListView::CurrentJob() const {
    return JobAtRow(CurrentRow());
}

void TJobListView::SelectRow(int row) {
    if (!model())
        return;
    // Any row out of range, -1 included, clears both the selection and the current index, so
    // CurrentRow then returns -1.
    if (row < 0 || row >= model()->rowCount()) {
        clearSelection();
        setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

TJobCard TJobListView::CardOfRow(int row) const {
    const QModelIndex index = model()->index(row, 0);
    // JobAtRow is dereferenced, so row must be a valid row that holds a job.
    return TJobCard(*JobAtRow(row), App().Options, visualRect(index), font());
}

int TJobListView::NextVisibleRow(int from, int step) const {
    const int count = model() ? model()->rowCount() : 0;
    // The search starts one step past from, skips hidden rows and stops at either end without
    // wrapping; from 2 with step -1 and row 1 hidden gives 0.
    for (int row = from + step; row >= 0 && row < count; row += step)
        if (!isRowHidden(row, QModelIndex()))
            return row;
    return -1;
}

void TJobListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
        // Ignored key events go on to the parent widget, which is how the window receives every
        // key but Up and Down.
        event->ignore();
        return;
    }
    const int current = CurrentRow();
    const int step = event->key() == Qt::Key_Up ? -1 : 1;
    int row = NextVisibleRow(current, step);
    // With no selection, Up starts from rowCount and so takes the last visible row; Down already
    // starts from -1 + 1 = 0, the first row.
    if (current < 0 && step < 0)
        row = NextVisibleRow(model() ? model()->rowCount() : 0, -1);
    if (row >= 0)
        SelectRow(row);
    // Accepted even when no row is found, so Up and Down never reach the window.
    event->accept();
}

void TJobListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base class is not called for the right button, so it changes no selection of its own.
    if (event->button() == Qt::RightButton) {
        // The context menu is for the row under the mouse: select it first.
        if (index.isValid())
            SelectRow(index.row());
        event->accept();
        return;
    }
    // The base class selects the row first, so a link click acts on a row that is already
    // selected.
    QTreeView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid() || !m_cards)
        return;
    const TJobCard card = CardOfRow(index.row());
    const TJobCard::TAction action = card.ActionOf(card.PartAt(event->position().toPoint()));
    // Only a part that maps to an action emits; clicks elsewhere on the card just select it.
    if (action != TJobCard::caNone)
        Q_EMIT LinkActivated(JobAtRow(index.row()), action);
}

void TJobListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    if (m_cards) {
        const TJobCard card = CardOfRow(index.row());
        // A double-click on a link is not also taken as opening the job; its first click already
        // emitted LinkActivated.
        if (card.PartAt(event->position().toPoint()) != TJobCard::cpNone)
            return;
    }
    Q_EMIT JobDoubleClicked(JobAtRow(index.row()));
}

void TJobListView::mouseMoveEvent(QMouseEvent* event) {
    UpdateHover(event->position().toPoint());
    QTreeView::mouseMoveEvent(event);
}

void TJobListView::leaveEvent(QEvent* event) {
    // A point outside the viewport has no index, so leaving clears the hover and the cursor.
    UpdateHover(QPoint(-1, -1));
    QTreeView::leaveEvent(event);
}

void TJobListView::contextMenuEvent(QContextMenuEvent* event) {
    // Only a menu opened with the mouse selects the row under it; one opened from the keyboard
    // keeps the current selection, and the signal is sent even over empty space.
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid())
            SelectRow(index.row());
    }
    Q_EMIT ContextMenuWanted(event->globalPos());
    event->accept();
}

void TJobListView::UpdateHover(const QPoint& pos) {
    int row = -1;
    TJobCard::TPart part = TJobCard::cpNone;
    const QModelIndex index = indexAt(pos);
    // In table view the hover stays at row -1 with no part.
    if (m_cards && index.isValid()) {
        row = index.row();
        part = CardOfRow(row).PartAt(pos);
    }
    // Moves within the same part repaint nothing.
    if (row == m_hoverRow && part == m_hoverPart)
        return;
    const int oldRow = m_hoverRow;
    m_hoverRow = row;
    m_hoverPart = part;
    if (part != TJobCard::cpNone)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    // Both the old and the new row are repainted; visualRect covers column 0 only, so it is
    // widened by 4000 px on each side to span the row.
    for (int changed : {oldRow, row})
        if (changed >= 0 && model())
            viewport()->update(visualRect(model()->index(changed, 0)).adjusted(-4000, 0, 4000, 0));
}
