// Opens the files added to the conversion list on a thread of its own: each
// file is probed and its item filled (thumbnail included) there, then handed
// to the list on the main thread, one at a time, in the order of the walk.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zv {

class TFFDecoder;
class TMediaItem;
class TPfDataAdapter;

// One file read by the loader.
struct TLoadedFile {
    int Index = 0;      // position in the list of files it came with
    int Batch = 0;      // which AddFiles call it came with
    int BatchSize = 0;  // number of files of that call
    std::string Path;
    bool Opened = false;
    std::string ErrorText;  // why it could not be opened
    std::unique_ptr<TFFDecoder> Probe;
    std::unique_ptr<TMediaItem> Item;
    std::vector<std::string> LogLines;  // the item's lines while it was filled
};

class TVideoListLoader {
  public:
    using TDeliver = std::function<void(std::shared_ptr<TLoadedFile>)>;
    // The name of its thread, as the system shows it.
    static constexpr const char* kThreadName = "zv-list-loader";

    // deliver runs on the main thread through receiver's event queue; it is
    // dropped when receiver is gone.
    TVideoListLoader(TPfDataAdapter* adapter, QObject* receiver, TDeliver deliver);
    // Waits for the file being read, unless its open is still under way: an
    // open can block for ever (a file system that does not answer), so the
    // thread is then left to end on its own, touching only what it shares.
    ~TVideoListLoader();
    TVideoListLoader(const TVideoListLoader&) = delete;
    TVideoListLoader& operator=(const TVideoListLoader&) = delete;

    // Queues the files, walked from the last to the first. Returns the batch number.
    int Add(const std::vector<std::string>& files);
    // Files queued or being read.
    int Pending() const { return shared_->pending.load(); }

  private:
    struct TJob {
        int Index = 0, Batch = 0, BatchSize = 0;
        std::string Path;
    };
    // What the thread uses; it outlives the loader when the thread is left behind.
    struct TShared {
        TPfDataAdapter* adapter = nullptr;
        // A child of the receiver: it hands the read files on, and goes with it.
        QObject* sink = nullptr;  // set before the thread starts
        TDeliver deliver;
        std::mutex lock;
        std::condition_variable wake;
        std::deque<TJob> jobs;  // guarded by lock
        // Read files waiting for the sink, in the order of the walk.
        std::deque<std::shared_ptr<TLoadedFile>> read;  // guarded by lock
        bool quit = false;                              // guarded by lock
        bool opening = false;  // guarded by lock: a file's open is under way
        std::atomic<int> pending{0};

        // On the main thread: hands on every read file.
        void DeliverRead();
    };
    static void Run(const std::shared_ptr<TShared>& shared);
    static std::shared_ptr<TLoadedFile> Read(TShared& shared, const TJob& job);

    std::shared_ptr<TShared> shared_;
    int batches_ = 0;  // main thread only
    std::thread thread_;
};

}  // namespace zv
