#pragma once
// A list box of ANSI text entries with at most one selected entry. A sorted
// list keeps its entries in ascending order, compared without regard to
// letter case in the Hungarian collation; an added entry goes to its place,
// after the entries equal to it.
#include <QCollator>
#include <QListWidget>
#include <string>

#include "IdStringList.h"

class TListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent = nullptr);

    bool Sorted() const { return fSorted; }
    void SetSorted(bool sorted);

    int Count() const { return count(); }
    // Raises EIdException "List index out of bounds (<index>)" for an index
    // that names no entry.
    std::string Item(int index) const;
    // Adds the entry at its sorted place (or at the end of an unsorted list)
    // and returns its index.
    int Add(const std::string& entry);
    // Deletes the entry; an index that names no entry deletes nothing.
    void Delete(int index);
    void Clear();
    // Index of the first entry equal to the text without regard to letter
    // case (in the list's collation), or -1.
    int IndexOfText(const std::string& text) const;

    // The selected entry's index, or -1 when none is selected.
    int ItemIndex() const;
    // Selects the entry; -1 or an index that names no entry selects none.
    void SetItemIndex(int index);

    TStringList Items() const;
    void SetItems(const TStringList& items);

    // Compares two entries as the sorted list orders them.
    int Compare(const QString& a, const QString& b) const { return fCollator.compare(a, b); }

private:
    bool fSorted = false;
    QCollator fCollator;
};
