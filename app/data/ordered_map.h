#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace vudozor {

// A map from text keys that iterates in insertion order; assigning an existing key keeps its
// place. Look-ups go through a hash index, so folding many entries stays linear.
template <typename V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    bool contains(const QString& key) const { return index_.contains(key); }
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool empty() const { return entries_.empty(); }

    V* find(const QString& key) {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &entries_[*it].second;
    }
    const V* find(const QString& key) const {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &entries_[*it].second;
    }

    // Replaces the value in its place, or appends a new entry.
    V& insertOrAssign(const QString& key, V value) {
        if (V* held = find(key)) {
            *held = std::move(value);
            return *held;
        }
        index_.insert(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
        return entries_.back().second;
    }

    bool remove(const QString& key) {
        auto it = index_.constFind(key);
        if (it == index_.constEnd()) return false;
        const size_t at = *it;
        entries_.erase(entries_.begin() + qsizetype(at));
        index_.erase(it);
        for (size_t i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
        return true;
    }

    void clear() {
        entries_.clear();
        index_.clear();
    }

    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    QHash<QString, size_t> index_;
};

} // namespace vudozor
