// The serial port component: owns one port, configures it from its published
// properties, and hands the events and reports of its worker thread to the
// main thread: the line events only while a handler somewhere up the chain of
// components acts on them. Received bytes are pulled with
// PeekRxClusterSize/ReadRxCluster.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "KorvPortAddress.h"
#include "KorvTypes.h"

namespace quorlix {

class TKorvSerialDevice;
class TKorvWorkThread;
class TKorvHandOver;

// The COMSTAT flag bits the driver reports, as a small set.
enum class TComStateFlag : std::uint8_t {
  fCtlHold = 0,
  fDsrHold = 1,
  fRlsHold = 2,
  fXoffHold = 3,
  fXOffSent = 4,
  fEof = 5,
  fTxim = 6,
};

class TComStateFlags {
 public:
  constexpr TComStateFlags() = default;
  static constexpr TComStateFlags FromBits(std::uint8_t bits) {
    TComStateFlags f;
    f.Bits_ = bits & 0x7F;
    return f;
  }
  constexpr bool Contains(TComStateFlag flag) const { return (Bits_ >> static_cast<int>(flag)) & 1U; }
  constexpr void Include(TComStateFlag flag) {
    Bits_ |= static_cast<std::uint8_t>(1U << static_cast<int>(flag));
  }
  constexpr void Exclude(TComStateFlag flag) {
    Bits_ &= static_cast<std::uint8_t>(~(1U << static_cast<int>(flag)));
  }
  constexpr bool Empty() const { return Bits_ == 0; }
  // Bit n is the flag with value n (fCtlHold is bit 0).
  constexpr std::uint8_t Bits() const { return Bits_; }
  friend constexpr bool operator==(TComStateFlags, TComStateFlags) = default;

 private:
  std::uint8_t Bits_ = 0;
};

// One block of received bytes with the line-error flags seen before its read.
struct TKorvSerialCluster {
  TKorvSerialCluster(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t comErrors);

  std::unique_ptr<std::uint8_t[]> Data;
  std::uint32_t Count = 0;
  std::uint32_t ComErrors = 0;
};

// What became of a write, as WriteData returns it.
enum class TWriteResult : std::uint8_t {
  wrDone,     // taken whole at once; OnWriteDone has been raised already
  wrPending,  // going on; OnWriteDone follows when it ends, or when the port closes
  wrRefused,  // another write is outstanding; nothing was sent
  wrFailed,   // reported; nothing was sent and nothing is pending
};

// Deleting the component from inside one of its own event handlers is
// deferred: the port closes and no further event or report is raised at once,
// and the worker, which waits for that very handler, is joined once the
// handler has returned. (A handler of a report that a setter raises, such as
// the messages of opening and closing, must not delete it.)
class TKorvSerialCom : public TObject {
 public:
  // Owner is the Sender of OnProcessError; the component is the Sender of every
  // other event. The port opens only when Active becomes true.
  explicit TKorvSerialCom(TObject* Owner);
  // Same, with the device the port is reached through (tests put a fake here).
  TKorvSerialCom(TObject* Owner, std::unique_ptr<TKorvSerialDevice> Device);
  ~TKorvSerialCom() override;

  TObject* Owner() const { return Owner_; }

  // Published properties, in their declared order.
  bool Active() const { return Active_.load(); }
  void SetActive(bool value);
  const std::string& ComPort() const { return Port_.Name; }
  // What ComPort names, read once when it is set.
  const TPortAddress& Port() const { return Port_; }
  // The errno behind a failed open's report kPlaceOpen (0 when unknown).
  int OpenErrno() const;
  // What the other end said before the port failed (a device server's own
  // words), one line; empty when it said nothing.
  std::string PeerText() const;
  // What ended the line where its code alone does not say (a setting a
  // device server did not apply); empty otherwise.
  std::string FaultDetail() const;
  // Reaches what the port needs before it can open (a network server) off
  // the main thread, so that other ports' runs go on meanwhile; Done runs
  // once that has ended, well or not, and switching on then opens at once
  // (or reports why it cannot). False when the port needs nothing reached:
  // switch on straight away. Switching off or a new ComPort cancels it.
  bool PreparePort(std::function<void()> Done);
  void SetComPort(const std::string& value);
  // ComPort set from an address already read.
  void SetPort(const TPortAddress& value);
  std::uint32_t BaudRate() const { return BaudRate_; }
  void SetBaudRate(std::uint32_t value);
  std::uint8_t ParityType() const { return ParityType_; }
  void SetParityType(std::uint8_t value);
  char ParityErrorChar() const { return ParityErrorChar_; }
  void SetParityErrorChar(char value);
  bool ParityErrorReplacement() const { return ParityErrorReplacement_; }
  void SetParityErrorReplacement(bool value);
  std::uint8_t StopBits() const { return StopBits_; }
  void SetStopBits(std::uint8_t value);
  std::uint8_t DataBits() const { return DataBits_; }
  void SetDataBits(std::uint8_t value);
  char XONChar() const { return XONChar_; }
  void SetXONChar(char value);
  char XOFFChar() const { return XOFFChar_; }
  void SetXOFFChar(char value);
  std::uint8_t XONLimDiv() const { return XONLimDiv_; }
  void SetXONLimDiv(std::uint8_t value);
  std::uint8_t XOFFLimDiv() const { return XOFFLimDiv_; }
  void SetXOFFLimDiv(std::uint8_t value);
  std::int32_t FlowControl() const { return FlowControl_; }
  void SetFlowControl(std::int32_t value);
  bool StripNullChars() const { return StripNullChars_; }
  void SetStripNullChars(bool value);
  char EventChar() const { return EventChar_; }
  void SetEventChar(char value);
  std::uint32_t RTOCharDelayTime() const { return RTOCharDelayTime_.load(); }
  void SetRTOCharDelayTime(std::uint32_t value);
  std::uint32_t RTOExtraDelayTime() const { return RTOExtraDelayTime_.load(); }
  void SetRTOExtraDelayTime(std::uint32_t value);
  std::uint32_t WTOCharDelayTime() const { return WTOCharDelayTime_; }
  void SetWTOCharDelayTime(std::uint32_t value);
  std::uint32_t WTOExtraDelayTime() const { return WTOExtraDelayTime_; }
  void SetWTOExtraDelayTime(std::uint32_t value);
  std::uint32_t ClusterSize() const { return ClusterSize_.load(); }
  void SetClusterSize(std::uint32_t value);
  std::uint32_t RxQueueSize() const { return RxQueueSize_; }
  void SetRxQueueSize(std::uint32_t value);
  std::uint32_t TxQueueSize() const { return TxQueueSize_; }
  void SetTxQueueSize(std::uint32_t value);
  bool XTOAuto() const { return XTOAuto_; }
  void SetXTOAuto(bool value);
  bool RTSState() const { return RTSState_; }
  void SetRTSState(bool value);
  bool DTRState() const { return DTRState_; }
  void SetDTRState(bool value);
  bool BREAKState() const { return BREAKState_; }
  void SetBREAKState(bool value);
  bool CTSState() const { return CTSState_.load(); }
  bool DSRState() const { return DSRState_.load(); }
  bool RLSDState() const { return RLSDState_.load(); }
  bool RingState() const { return RingState_.load(); }
  std::uint8_t ErrorNoise() const { return ErrorNoise_; }
  void SetErrorNoise(std::uint8_t value);
  bool ReadRequest() const { return ReadRequest_.load(); }
  void SetReadRequest(bool value);
  bool SendInProgress() const { return SendInProgress_.load(); }
  std::uint32_t ComError() const { return ComError_.load(); }
  TComStateFlags ComStateFlags() const { return TComStateFlags::FromBits(ComStateFlags_.load()); }
  std::uint32_t ComStateInQueue() const { return ComStateInQueue_.load(); }
  std::uint32_t ComStateOutQueue() const { return ComStateOutQueue_.load(); }
  std::uint32_t ModemState() const { return ModemState_.load(); }
  std::uint32_t CommEvent() const { return CommEvent_.load(); }
  std::uint32_t WrittenBytes() const { return WrittenBytes_.load(); }

  // Data. WriteData starts one write; while one is outstanding a further call
  // is refused with a report and its bytes are dropped. A write the port takes
  // at once raises OnWriteDone before WriteData returns; a pending one raises
  // it exactly once, however it ends (also when the port closes under it).
  TWriteResult WriteData(const std::uint8_t* Buffer, std::uint32_t Count);
  // Drops the output that has not reached the line: the driver's output queue
  // and a pending write, which then ends as aborted. For a session that is
  // abandoned; without it, closing the port lets the line take what was
  // written first (for at most the line time of what is queued).
  void DiscardOutput();
  // Count of the oldest queued cluster, 0 when none is queued.
  std::uint32_t PeekRxClusterSize();
  // Removes the oldest cluster and returns a copy of its bytes that the caller
  // now owns. On an empty queue: nullptr, Count 0, ComErrors 0xFFFFFFFF.
  std::unique_ptr<std::uint8_t[]> ReadRxCluster(std::uint32_t& Count, std::uint32_t& ComErrors);

  // Published events; each runs on the main thread and only when assigned.
  // The line events (all but OnWriteDone and OnRxClusterEvent) are not even
  // handed to the main thread while no handler up the chain acts on them.
  TNotifyEvent OnComEvent;
  TNotifyEvent OnComStat;
  TNotifyEvent OnTxQueueEmptyEvent;
  TNotifyEvent OnWriteDone;
  TNotifyEvent OnBreakEvent;
  TNotifyEvent OnCTSEvent;
  TNotifyEvent OnDSREvent;
  TNotifyEvent OnLineErrorEvent;
  TNotifyEvent OnRingEvent;
  TNotifyEvent OnRLSDEvent;
  TNotifyEvent OnRxClusterEvent;
  TNotifyEvent OnRxCharEvent;
  TNotifyEvent OnRxEventCharEvent;
  TNotifyErrorEvent OnProcessError;

 private:
  friend class TKorvWorkThread;

  // A line event's bit in the driver's event mask, and its event.
  struct TCommEvent {
    std::uint32_t Bit;
    TNotifyEvent TKorvSerialCom::*Event;
  };
  // The line events in the order a mask raises them (OnComEvent follows).
  static std::span<const TCommEvent> CommEvents();
  // Beside the driver's mask bits in HeardEvents_.
  static constexpr std::uint32_t kHeardComEvent = 1U << 30;
  static constexpr std::uint32_t kHeardComStat = 1U << 31;
  // Publishes to the worker which line events a handler acts on now.
  void RefreshHeard();

  void RestartPort(bool Reopen);
  void ClosePort();
  void OpenPort();
  void ApplyPortSettings();
  void ApplyEventMask();
  void ApplyAutoCharDelay();
  // Both return false when a handler deleted the component, which the caller
  // must then not touch any more.
  bool ReportError(std::uint32_t Place, std::uint32_t Code, const std::string& Msg, std::uint8_t Noise);
  bool Raise(const TNotifyEvent& event);
  void SetLine(bool on, bool& state, std::uint32_t setPlace, const char* setMsg, std::uint32_t clearPlace,
               const char* clearMsg, int which);
  void SetLimDiv(std::uint8_t value, std::uint8_t& field, std::uint32_t place, const char* msg);
  void SetQueueSize(std::uint32_t value, std::uint32_t& field, std::uint32_t place);
  void ReApply();
  // Ends the outstanding write on the main thread: with the result the worker
  // collected, or, at a close that came first, with what the device says.
  void EndWrite();
  // Main-thread side of the worker's hand-over of a received cluster.
  void AppendRxCluster(std::unique_ptr<TKorvSerialCluster> cluster);

  TObject* Owner_;
  std::unique_ptr<TKorvSerialDevice> Device_;

  std::atomic<bool> Active_{false};
  TPortAddress Port_ = PortAddressOf("COM2");
  std::uint32_t BaudRate_ = 9600;
  std::uint8_t ParityType_ = 0;
  char ParityErrorChar_ = 0x00;
  bool ParityErrorReplacement_ = false;
  std::uint8_t StopBits_ = 0;
  std::uint8_t DataBits_ = 8;
  char XONChar_ = 0x0B;
  char XOFFChar_ = 0x0D;
  std::uint8_t XONLimDiv_ = 33;
  std::uint8_t XOFFLimDiv_ = 33;
  std::int32_t FlowControl_ = 0;
  bool StripNullChars_ = false;
  char EventChar_ = 0x00;
  std::atomic<std::uint32_t> RTOCharDelayTime_{1100};
  std::atomic<std::uint32_t> RTOExtraDelayTime_{250};
  std::uint32_t WTOCharDelayTime_ = 1100;
  std::uint32_t WTOExtraDelayTime_ = 250;
  std::atomic<std::uint32_t> ClusterSize_{3072};
  std::uint32_t RxQueueSize_ = 4096;
  std::uint32_t TxQueueSize_ = 4096;
  bool XTOAuto_ = true;
  bool RTSState_ = true;
  bool DTRState_ = true;
  bool BREAKState_ = false;
  std::atomic<bool> CTSState_{false};
  std::atomic<bool> DSRState_{false};
  std::atomic<bool> RLSDState_{false};
  std::atomic<bool> RingState_{false};
  std::uint8_t ErrorNoise_ = 255;
  std::atomic<bool> ReadRequest_{false};
  std::atomic<bool> SendInProgress_{false};
  std::atomic<std::uint32_t> ComError_{0};
  std::atomic<std::uint8_t> ComStateFlags_{0};
  std::atomic<std::uint32_t> ComStateInQueue_{0};
  std::atomic<std::uint32_t> ComStateOutQueue_{0};
  std::atomic<std::uint32_t> ModemState_{0};
  std::atomic<std::uint32_t> CommEvent_{0};
  std::atomic<std::uint32_t> WrittenBytes_{0};
  // Mask bits (and kHeard...) of the line events that some handler acts on,
  // kept by the main thread as handlers change; the worker hands over only these.
  std::atomic<std::uint32_t> HeardEvents_{0};

  std::atomic<bool> Destroying_{false};
  // Cleared when the component is deleted; code that runs on after a handler
  // (a hand-over, the worker) keeps a copy to learn it.
  std::shared_ptr<std::atomic<bool>> Alive_ = std::make_shared<std::atomic<bool>>(true);
  // Main thread only.
  std::uint32_t BytesToWrite_ = 0;
  std::uint32_t WriteStartTick_ = 0;
  std::uint32_t LastWriteError_ = 0;
  // The end of a pending write as the worker collected it, kept until the
  // main thread has raised its OnWriteDone.
  struct TWriteEnd {
    bool Collected = false;
    std::uint32_t Code = 0;
    std::uint32_t Written = 0;
    std::uint32_t LastError = 0;
  };
  std::mutex WriteEndMutex_;
  TWriteEnd WriteEnd_;
  // Bumped on every open and close, so the worker can tell that the port it
  // was working on went away while it waited on the main thread.
  std::atomic<std::uint32_t> PortGeneration_{0};

  std::deque<std::unique_ptr<TKorvSerialCluster>> RxClusterQueue_;
  std::shared_ptr<TKorvHandOver> HandOver_;
  std::unique_ptr<TKorvWorkThread> Thread_;
};

}  // namespace quorlix
