#include "app/video_list_loader.h"

#include <QMetaObject>
#include <exception>

#include "item/media_item.h"
#include "probe/probe.h"
#include <pthread.h>

namespace zv {

TVideoListLoader::TVideoListLoader(TPfDataAdapter* adapter, QObject* receiver, TDeliver deliver)
    : shared_(std::make_shared<TShared>()) {
    shared_->adapter = adapter;
    shared_->receiver = receiver;
    shared_->deliver = std::move(deliver);
    thread_ = std::thread([shared = shared_] { Run(shared); });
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
        {
            std::lock_guard<std::mutex> g(shared->lock);
            if (shared->quit) return;
        }
        // Queued to the receiver's thread; Qt drops the call with the receiver.
        QMetaObject::invokeMethod(
            shared->receiver,
            [shared, f] {
                --shared->pending;
                shared->deliver(f);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace zv
