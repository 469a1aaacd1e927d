#include "app/video_list_loader.h"

#include <QMetaObject>
#include <exception>

#include "item/media_item.h"
#include "probe/probe.h"
#include <pthread.h>

namespace zv {

namespace {

// The read files reach the main thread through a queued call by name: Qt makes
// and frees that call inside its own library, so nothing of ours crosses
// threads outside the loader's lock (a lambda's captures would, through Qt's
// event queue, whose lock the thread sanitizer cannot see).
class TLoaderSink : public QObject {
    Q_OBJECT
  public:
    TLoaderSink(QObject* receiver, std::function<void()> deliver)
        : QObject(receiver), deliver_(std::move(deliver)) {}

  public slots:
    void DeliverRead() { deliver_(); }

  private:
    std::function<void()> deliver_;
};

}  // namespace

TVideoListLoader::TVideoListLoader(TPfDataAdapter* adapter, QObject* receiver, TDeliver deliver)
    : shared_(std::make_shared<TShared>()) {
    shared_->adapter = adapter;
    shared_->deliver = std::move(deliver);
    // Qt drops the sink's pending calls with the receiver.
    shared_->sink = new TLoaderSink(receiver, [shared = shared_] { shared->DeliverRead(); });
    thread_ = std::thread([shared = shared_] { Run(shared); });
}

void TVideoListLoader::TShared::DeliverRead() {
    for (;;) {
        std::shared_ptr<TLoadedFile> f;
        {
            std::lock_guard<std::mutex> g(lock);
            if (read.empty()) return;
            f = std::move(read.front());
            read.pop_front();
        }
        --pending;
        deliver(f);
    }
}

TVideoListLoader::~TVideoListLoader() {
    bool leave;
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        shared_->quit = true;
        shared_->jobs.clear();
        leave = shared_->opening;
    }
    shared_->wake.notify_all();
    // Once quit is seen after an open, the thread touches nothing but its shared state.
    if (leave)
        thread_.detach();
    else
        thread_.join();
}

int TVideoListLoader::Add(const std::vector<std::string>& files) {
    int batch = ++batches_;
    int n = static_cast<int>(files.size());
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        for (int i = n - 1; i >= 0; --i) shared_->jobs.push_back(TJob{i, batch, n, files[i]});
        shared_->pending += n;
    }
    shared_->wake.notify_all();
    return batch;
}

// Null when the loader went away during the open.
std::shared_ptr<TLoadedFile> TVideoListLoader::Read(TShared& shared, const TJob& job) {
    auto f = std::make_shared<TLoadedFile>();
    f->Index = job.Index;
    f->Batch = job.Batch;
    f->BatchSize = job.BatchSize;
    f->Path = job.Path;
    try {
        auto probe = std::make_unique<TFFDecoder>();
        {
            std::lock_guard<std::mutex> g(shared.lock);
            if (shared.quit) return nullptr;
            shared.opening = true;
        }
        const bool opened = probe->OpenMedia(job.Path);
        {
            std::lock_guard<std::mutex> g(shared.lock);
            shared.opening = false;
            if (shared.quit) return nullptr;
        }
        if (!opened) {
            f->ErrorText = probe->LastErrMsg();
            return f;
        }
        // Only the adapter's pointer is kept here; its log is written on the main thread.
        auto item = std::make_unique<TMediaItem>(shared.adapter);
        item->FillFromProbe(probe.get(), &f->LogLines);
        f->Probe = std::move(probe);
        f->Item = std::move(item);
        f->Opened = true;
    } catch (const std::exception& e) {
        {
            std::lock_guard<std::mutex> g(shared.lock);
            shared.opening = false;
        }
        f->ErrorText = e.what();
        f->Item.reset();
        f->Probe.reset();
        f->Opened = false;
    }
    return f;
}

void TVideoListLoader::Run(const std::shared_ptr<TShared>& shared) {
    pthread_setname_np(pthread_self(), kThreadName);
    for (;;) {
        TJob job;
        {
            std::unique_lock<std::mutex> g(shared->lock);
            shared->wake.wait(g, [&] { return shared->quit || !shared->jobs.empty(); });
            if (shared->quit) return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        std::shared_ptr<TLoadedFile> f = Read(*shared, job);
        if (!f) return;
        // Posted under the lock: once the loader has set quit, nothing is
        // posted to a sink that may be gone with its receiver.
        std::lock_guard<std::mutex> g(shared->lock);
        if (shared->quit) return;
        shared->read.push_back(std::move(f));
        QMetaObject::invokeMethod(shared->sink, "DeliverRead", Qt::QueuedConnection);
    }
}

}  // namespace zv

#include "video_list_loader.moc"
