#include "NotificationCenter.h"

#include <algorithm>

namespace lindrel::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Observer observer) {
    std::lock_guard lock(mutex_);
    const Token token = next_++;
    entries_.push_back(Entry{token, name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& entry) { return entry.token == token; });
}

void NotificationCenter::post(const QString& name) {
    // The observers of this moment, called without the lock so that they may add or remove
    // observers; one removed by an earlier observer of the same post is no longer called.
    std::vector<Token> tokens;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.name == name)
                tokens.push_back(entry.token);
        }
    }
    for (const Token token : tokens) {
        Observer observer;
        {
            std::lock_guard lock(mutex_);
            const auto it = std::find_if(entries_.begin(), entries_.end(),
                                         [token](const Entry& entry) { return entry.token == token; });
            if (it == entries_.end())
                continue;
            observer = it->observer;
        }
        observer();
    }
}

} // namespace lindrel::platform
