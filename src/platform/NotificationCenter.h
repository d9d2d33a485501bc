#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace lindrel::platform {

// A small synchronous notification centre: observers run inside post(), on the poster's thread,
// in the order they were added. An observer may add or remove observers while it runs; one that
// is removed during a post is not called later in that post, one added is called from the next.
class NotificationCenter {
public:
    using Observer = std::function<void()>;
    using Token = int;

    static NotificationCenter& defaultCenter();

    Token addObserver(const QString& name, Observer observer);
    void removeObserver(Token token);
    void post(const QString& name);

private:
    struct Entry {
        Token token;
        QString name;
        Observer observer;
    };
    std::mutex mutex_; // guards entries_ and next_, never held while an observer runs
    std::vector<Entry> entries_;
    Token next_ = 1;
};

} // namespace lindrel::platform
