/*
 * A QListWidget that stores ANSI entries as QStrings through AnsiText. When fSorted is set, Add
 * and IndexOfText use binary searches with the case-insensitive Hungarian QCollator, which is also
 * exposed as Compare. Index arguments are range-checked: Item raises, Delete and SetItemIndex
 * quietly do nothing.
 */
#include "ListBox.h"

#include "AnsiText.h"
#include "IdException.h"

TListBox::TListBox(QWidget* parent)
    : QListWidget(parent), fCollator(QLocale(QLocale::Hungarian, QLocale::Hungary))
{
    fCollator.setCaseSensitivity(Qt::CaseInsensitive);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TListBox::SetSorted(bool sorted)
{
    fSorted = sorted;
    // fSorted is set first, so re-adding the current items through Add puts them in sorted order;
    // turning sorting off keeps the present order.
    if (sorted) SetItems(Items());
}

std::string TListBox::Item(int index) const
{
    if (index < 0 || index >= count()) throw EIdException("List index out of bounds (" + std::to_string(index) + ")");
    std::string ansi;
    AnsiText::FromQString(item(index)->text(), ansi);
    return ansi;
}

int TListBox::Add(const std::string& entry)
{
    const QString text = AnsiText::ToQString(entry);
    // Without sorting, new entries go to the end.
    int at = count();
    if (fSorted) {
        // Upper bound: after every entry that is not greater.
        int lo = 0, hi = count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            // Equal entries send the search to the right. For example, adding "b" to "a","B","c"
            // compares equal to "B" and lands at index 2, after it.
            if (Compare(text, item(mid)->text()) < 0) hi = mid;
            else lo = mid + 1;
        }
        at = lo;
    }
    insertItem(at, text);
    return at;
}

void TListBox::Delete(int index)
{
    if (index < 0 || index >= count()) return;
    // takeItem detaches the item from the widget, so it has to be deleted here.
    delete takeItem(index);
}

void TListBox::Clear() { clear(); }

int TListBox::IndexOfText(const std::string& text) const
{
    const QString wanted = AnsiText::ToQString(text);
    if (fSorted) {
        // Lower bound, then check for equality.
        int lo = 0, hi = count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            // Lower bound: lo ends at the first entry not less than wanted, which is the first of
            // any equal run.
            if (Compare(item(mid)->text(), wanted) < 0) lo = mid + 1;
            else hi = mid;
        }
        // The comparison is case-insensitive, so "ABC" finds "abc".
        return lo < count() && Compare(item(lo)->text(), wanted) == 0 ? lo : -1;
    }
    for (int i = 0; i < count(); ++i)
        if (Compare(item(i)->text(), wanted) == 0) return i;
    return -1;
}

int TListBox::ItemIndex() const
{
    const QListWidgetItem* current = currentItem();
    // A current item that is not selected, for example after clearSelection, counts as no
    // selection.
    return current && current->isSelected() ? row(current) : -1;
}

void TListBox::SetItemIndex(int index)
{
    if (index < 0 || index >= count()) {
        clearSelection();
        // The current row is also reset, otherwise ItemIndex could report the old row again after
        // a later selection.
        setCurrentRow(-1);
        return;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(index));
}

TStringList TListBox::Items() const
{
    TStringList items;
    for (int i = 0; i < count(); ++i) items.Add(Item(i));
    return items;
}

void TListBox::SetItems(const TStringList& items)
{
    // Updates are suspended so that the list is repainted once, not once per entry.
    setUpdatesEnabled(false);
    clear();
    for (const std::string& entry : items.Lines()) Add(entry);
    setUpdatesEnabled(true);
}
