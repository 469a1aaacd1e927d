/*
 * Reads queued files one after another on a private thread and posts each result to the receiver's
 * thread. Add and Run share the job queue under lock_. pending_ rises when files are queued and
 * falls only on delivery, so results still waiting in the event queue count too.
 */
#include "app/video_list_loader.h"

#include <QMetaObject>
#include <exception>

#include "item/media_item.h"
#include "probe/probe.h"

namespace zv {

TVideoListLoader::TVideoListLoader(TPfDataAdapter* adapter, QObject* receiver, TDeliver deliver)
    : adapter_(adapter), receiver_(receiver), deliver_(std::move(deliver)) {
    // Started in the body, when the members Run uses are ready.
    thread_ = std::thread([this] { Run(); });
}

TVideoListLoader::~TVideoListLoader() {
    {
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
        // Unread jobs are dropped; a file already being read is finished before join returns.
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

int TVideoListLoader::Add(const std::vector<std::string>& files) {
    // Numbers start at 1, so 0 can mean no batch yet.
    int batch = ++batches_;
    int n = static_cast<int>(files.size());
    {
        std::lock_guard<std::mutex> g(lock_);
        // Files a, b, c are queued as c (2), b (1), a (0).
        for (int i = n - 1; i >= 0; --i) jobs_.push_back(TJob{i, batch, n, files[i]});
        pending_ += n;
    }
    wake_.notify_all();
    return batch;
}

std::shared_ptr<TLoadedFile> TVideoListLoader::Read(const TJob& job) {
    auto f = std::make_shared<TLoadedFile>();
    f->Index = job.Index;
    f->Batch = job.Batch;
    f->BatchSize = job.BatchSize;
    f->Path = job.Path;
    try {
        auto probe = std::make_unique<TFFDecoder>();
        if (!probe->OpenMedia(job.Path)) {
            f->ErrorText = probe->LastErrMsg();
            return f;
        }
        // Only the adapter's pointer is kept here; its log is written on the main thread.
        auto item = std::make_unique<TMediaItem>(adapter_);
        item->FillFromProbe(probe.get(), &f->LogLines);
        f->Probe = std::move(probe);
        f->Item = std::move(item);
        f->Opened = true;
    } catch (const std::exception& e) {
        f->ErrorText = e.what();
        f->Item.reset();
        f->Probe.reset();
        f->Opened = false;
    }
    return f;
}

void TVideoListLoader::Run() {
    for (;;) {
        TJob job;
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [this] { return quit_ || !jobs_.empty(); });
            if (quit_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Read without the lock, so Add never waits for a slow file.
        std::shared_ptr<TLoadedFile> f = Read(job);
        {
            std::lock_guard<std::mutex> g(lock_);
            if (quit_) return;
        }
        TDeliver* deliver = &deliver_;
        std::atomic<int>* pending = &pending_;
        // Queued to the receiver's thread; Qt drops the call with the receiver.
        QMetaObject::invokeMethod(
            receiver_,
            [deliver, pending, f] {
                // Lowered before the delivery, so the callback no longer sees its own file as
                // pending.
                --*pending;
                (*deliver)(f);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace zv
