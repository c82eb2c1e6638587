// Counts the calls queued for the main thread while it lives: each blocking
// hand-over of a serial worker is one.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace quorlix::test {

class THandOverCount : public QObject {
 public:
  THandOverCount() { QCoreApplication::instance()->installEventFilter(this); }
  ~THandOverCount() override { QCoreApplication::instance()->removeEventFilter(this); }
  THandOverCount(const THandOverCount&) = delete;
  THandOverCount& operator=(const THandOverCount&) = delete;

  int Count() const { return Count_; }
  void Reset() { Count_ = 0; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::MetaCall) ++Count_;
    return QObject::eventFilter(Watched, Event);
  }

 private:
  int Count_ = 0;
};

}  // namespace quorlix::test
