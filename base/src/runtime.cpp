#include "orvane/base/runtime.hpp"

#include <mutex>

namespace orv {

Runtime::Runtime(unsigned workers, unsigned blocking_threads) : core_(std::make_unique<Core>(blocking_threads)) {
    if (workers == 0) workers = default_workers;
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([io = &core_->io] { io->run(); });
}

Runtime::~Runtime() {
    shutdown();
    if (!blocking_stuck_) return;
    // A job that ends later still posts its result to the stopped io_context, so this
    // core is never freed; the process ends without it.
    static std::mutex mutex;
    static auto* abandoned = new std::vector<std::unique_ptr<Core>>;
    std::lock_guard lock(mutex);
    abandoned->push_back(std::move(core_));
}

void Runtime::shutdown() {
    if (stopped_) return;
    stopped_ = true;
    core_->guard.reset();
    core_->io.stop();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();

    core_->blocking.stop();
    auto joined = std::make_shared<std::promise<void>>();
    auto done = joined->get_future();
    std::thread([pool = &core_->blocking, joined] {
        pool->join();
        joined->set_value();
    }).detach();
    blocking_stuck_ = done.wait_for(blocking_grace) != std::future_status::ready;
}

}  // namespace orv
