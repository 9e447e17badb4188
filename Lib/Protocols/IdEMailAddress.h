#pragma once
// E-mail addresses: one address with its display name, and an ordered list
// of them that owns its items. Texts such as
//   John Smith <john@example.com>, "Smith, Jane" <jane@example.com>
// are parsed into items and written back with the quoting they need.
#include <memory>
#include <string>
#include <vector>

class TIdBaseComponent;
class TIdEMailAddressList;

class TIdEMailAddressItem {
public:
    // A stand-alone item (a message's sender, for instance). Items that
    // belong to a list are made by TIdEMailAddressList::AppendItem.
    TIdEMailAddressItem() = default;
    // Copies the content only; the copy belongs to no list.
    TIdEMailAddressItem(const TIdEMailAddressItem& other) : Address(other.Address), Name(other.Name) {}
    // Copies the content only; the item stays in its own list.
    TIdEMailAddressItem& operator=(const TIdEMailAddressItem& other)
    {
        CopyContent(other);
        return *this;
    }
    virtual ~TIdEMailAddressItem() = default;

    // The address proper (local part, at sign, domain) without angle
    // brackets or quotes; may be empty.
    std::string Address;
    // The display name without quotes; may be empty.
    std::string Name;

    // The list that owns the item, or nullptr.
    TIdEMailAddressList* Collection() const { return fCollection; }

    // Copies Address and Name.
    void CopyContent(const TIdEMailAddressItem& source);

    // The item as written in a header: "Name <user@host>", the address alone,
    // "\"Smith, Jane\" <jane@host>", "Name <>"...
    std::string Text() const;
    // Parses one address text into Name and Address; comments in parentheses
    // are dropped.
    void SetText(const std::string& text);

    // The part of Address after its last at sign (empty without one).
    std::string Domain() const;
    // Replaces what follows the first at sign (appends "@" + domain without one).
    void SetDomain(const std::string& domain);
    // The part of Address before its last at sign (empty without one).
    std::string User() const;
    // Replaces what precedes the first at sign (prefixes user + "@" without one).
    void SetUser(const std::string& user);

private:
    friend class TIdEMailAddressList;
    TIdEMailAddressList* fCollection = nullptr;
};

class TIdEMailAddressList {
public:
    // `owner` is the component (the message) that holds the list; it is
    // only remembered.
    explicit TIdEMailAddressList(TIdBaseComponent* owner = nullptr) : fOwner(owner) {}
    TIdEMailAddressList(const TIdEMailAddressList&) = delete;
    TIdEMailAddressList& operator=(const TIdEMailAddressList&) = delete;
    virtual ~TIdEMailAddressList() = default;

    TIdBaseComponent* Owner() const { return fOwner; }

    // Appends a new empty item, owned by the list.
    TIdEMailAddressItem* AppendItem();
    // The item at `index` (from 0); raises EIdException "List index out of
    // bounds (<index>)" outside the list.
    TIdEMailAddressItem* ItemAt(int index) const;
    TIdEMailAddressItem& operator[](int index) const { return *ItemAt(index); }
    int Count() const { return static_cast<int>(fItems.size()); }
    // Removes and frees the item at `index`.
    void Delete(int index);
    // Removes and frees every item.
    void Clear() { fItems.clear(); }

    // Replaces the items with copies of the other list's items.
    void CopyContent(const TIdEMailAddressList& source);
    // Appends a copy of each item of `source`, in order; nullptr adds nothing.
    void AddItemsFrom(const TIdEMailAddressList* source);

    // Clears the list and parses a text of addresses separated by commas or
    // semicolons; group names before a colon are dropped, and so are empty
    // entries and "<>" after a comma.
    void SetAddressesText(const std::string& text);

    // Iteration over the items in order.
    class const_iterator {
    public:
        using Inner = std::vector<std::unique_ptr<TIdEMailAddressItem>>::const_iterator;
        explicit const_iterator(Inner it) : fIt(it) {}
        TIdEMailAddressItem& operator*() const { return **fIt; }
        TIdEMailAddressItem* operator->() const { return fIt->get(); }
        const_iterator& operator++()
        {
            ++fIt;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return fIt == other.fIt; }
        bool operator!=(const const_iterator& other) const { return fIt != other.fIt; }

    private:
        Inner fIt;
    };
    const_iterator begin() const { return const_iterator(fItems.begin()); }
    const_iterator end() const { return const_iterator(fItems.end()); }

private:
    TIdBaseComponent* fOwner;
    std::vector<std::unique_ptr<TIdEMailAddressItem>> fItems;
};
