/*
 * Ties a file descriptor to callbacks in a manager's epoll set. The watch setters change a flag
 * and call update(), which turns both flags into an add, modify or delete. Epoll carries the
 * reactor's id, not its address, so dispatch can tell when a reactor is gone. The destructor
 * leaves the fd open.
 */
#include "Orv/Activity.h"

#include <fmt/format.h>
#include <sys/epoll.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace Orv {

FdReactor::FdReactor(int fd, Callback onReadable, Callback onWritable)
    : FdReactor(ActivityManager::instance(), fd, std::move(onReadable),
                std::move(onWritable)) {}

// The callbacks are passed on without std::move because the bool arguments test them too, and the
// evaluation order is unspecified.
FdReactor::FdReactor(ActivityManager& manager, int fd, Callback onReadable,
                     Callback onWritable)
    : FdReactor(manager, fd, onReadable, onWritable, static_cast<bool>(onReadable),
                static_cast<bool>(onWritable)) {}

// Ids come from a rising counter, so an event already fetched for a destroyed reactor cannot reach
// a newer one on the same fd.
FdReactor::FdReactor(ActivityManager& manager, int fd, Callback onReadable,
                     Callback onWritable, bool watchReadable, bool watchWritable)
    : manager_(&manager)
    , fd_(fd)
    , id_(++manager.nextReactorId_)
    , onReadable_(ActivityManager::callbackOf(std::move(onReadable)))
    , onWritable_(ActivityManager::callbackOf(std::move(onWritable)))
    , watchReadable_(watchReadable)
    , watchWritable_(watchWritable) {
   if ((watchReadable && !onReadable_) || (watchWritable && !onWritable_)) {
      throw std::invalid_argument("FdReactor: nothing to call for what it watches");
   }
   if (fd < 0) {
      throw std::invalid_argument(
          fmt::format("FdReactor: {} is not a file descriptor", fd));
   }
   // Must precede the map entry: if it throws, no destructor runs, and the map would keep a
   // dangling pointer.
   update();
   manager_->reactors_.emplace(id_, this);
}

FdReactor::~FdReactor() {
   if (!manager_) {
      return;
   }
   manager_->reactors_.erase(id_);
   if (inEpoll_) {
      // Fails harmlessly when the fd was closed first: epoll has dropped it.
      epoll_ctl(manager_->epollFd(), EPOLL_CTL_DEL, fd_, nullptr);
   }
}

void FdReactor::watchReadableIs(bool watch) {
   if (watch && !onReadable_) {
      throw std::invalid_argument("FdReactor: no callback to call when readable");
   }
   watchReadable_ = watch;
   update();
}

void FdReactor::watchWritableIs(bool watch) {
   if (watch && !onWritable_) {
      throw std::invalid_argument("FdReactor: no callback to call when writable");
   }
   watchWritable_ = watch;
   update();
}

void FdReactor::update() {
   if (!manager_) {
      return;
   }
   epoll_event ev{};
   ev.events =
       (watchReadable_ ? EPOLLIN | EPOLLRDHUP : 0u) | (watchWritable_ ? EPOLLOUT : 0u);
   ev.data.u64 = id_;
   // Hang-ups and errors are reported even for an empty event set, so a
   // reactor watching nothing leaves the epoll set altogether.
   int op;
   if (ev.events == 0) {
      if (!inEpoll_) {
         return;
      }
      op = EPOLL_CTL_DEL;
   } else {
      // Adding an fd already in the set fails, as does modifying an absent one, so inEpoll_
      // changes only after epoll_ctl succeeds.
      op = inEpoll_ ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
   }
   if (epoll_ctl(manager_->epollFd(), op, fd_, &ev) != 0) {
      throw std::system_error(errno, std::generic_category(),
                              fmt::format("FdReactor: cannot watch fd {}", fd_));
   }
   inEpoll_ = op != EPOLL_CTL_DEL;
}

} // namespace Orv
