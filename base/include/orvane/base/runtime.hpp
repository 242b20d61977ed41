#pragma once
// The asynchronous runtime: one io_context run by a pool of worker threads, and a
// separate pool for blocking work (file reads), so that no worker waits on a file.

#include <asio.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace orv {

class Runtime {
public:
    // The program's tasks mostly wait on pipes and children: two workers keep it
    // multi-threaded, and every further one only adds wake-ups between threads to each
    // exchange (measured with bench/run).
    static constexpr unsigned default_workers = 2;

#ifdef _WIN32
    // An I/O completion port takes the hint as the number of threads it lets run at once.
    static constexpr int concurrency_hint = ASIO_CONCURRENCY_HINT_DEFAULT;
#else
    // 1: what a handler posts stays on its worker's own queue until it returns, instead of
    // waking the other worker for it. A task's steps then mostly stay on one thread, and
    // each exchange costs no hand-offs between threads; work that comes from outside (a
    // command, a tray click, the blocking pool) still wakes an idle worker, and the
    // context stays fully thread-safe.
    static constexpr int concurrency_hint = 1;
#endif

    // 0 workers: `default_workers`.
    explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return core_->io; }
    asio::any_io_executor executor() { return core_->io.get_executor(); }
    asio::thread_pool& blocking() { return core_->blocking; }

    // A strand of its own for one task: it may resume on any worker, but never on two
    // at once, which the awaitable operators and cancellation slots rely on.
    asio::strand<asio::io_context::executor_type> task_executor() { return asio::make_strand(core_->io); }

    // Starts `task` (an awaitable, or a function object that returns one) as a task of
    // its own.
    template <class Task, class Token = const asio::detached_t&>
    decltype(auto) spawn(Task&& task, Token&& token = asio::detached) {
        return asio::co_spawn(task_executor(), std::forward<Task>(task), std::forward<Token>(token));
    }

    // Stops the workers and waits for them; called by the destructor. A blocking job that
    // has not ended within `blocking_grace` is left behind, and the destructor leaves the
    // pool and the io_context with it, so that a stuck read never keeps the process from
    // ending.
    void shutdown();
    static constexpr std::chrono::milliseconds blocking_grace{250};

private:
    struct Core {
        explicit Core(unsigned blocking_threads)
            : io(concurrency_hint), guard(asio::make_work_guard(io)), blocking(blocking_threads) {}
        asio::io_context io;
        asio::executor_work_guard<asio::io_context::executor_type> guard;
        asio::thread_pool blocking;
    };
    std::unique_ptr<Core> core_;
    std::vector<std::thread> workers_;
    bool stopped_ = false;
    bool blocking_stuck_ = false;
};

// Runs `fn` on the blocking pool; the awaiting coroutine resumes on its own executor.
// What `fn` throws (std::bad_alloc for a huge file, say) is thrown again in the awaiting
// coroutine, so that it ends that task like any exception of its own, and never the
// pool's thread, which would end the process.
// g++ 12 destroys a braced temporary (a capturing lambda, an aggregate written as
// T{...}) twice when it is an argument inside a co_await expression: name it first,
//     auto read = [path] { ... };  co_await run_blocking(pool, read);
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(asio::thread_pool& pool, F fn) {
    using R = std::invoke_result_t<F&>;
    auto initiate = [&pool](auto handler, F work) {
        asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
            std::exception_ptr thrown;
            std::optional<R> result;
            try {
                result.emplace(work());
            } catch (...) {
                thrown = std::current_exception();
            }
            auto home = asio::get_associated_executor(handler);
            asio::dispatch(home, [handler = std::move(handler), thrown, result = std::move(result)]() mutable {
                std::move(handler)(thrown, std::move(result));
            });
        });
    };
    // use_awaitable throws a non-null exception_ptr in the awaiting coroutine.
    std::optional<R> result = co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                                            void(std::exception_ptr, std::optional<R>)>(
        initiate, asio::use_awaitable, std::move(fn));
    co_return std::move(*result);
}

// Runs an awaitable as a task of its own and waits for it from a plain thread
// (start-up and tests). Exceptions thrown inside come out here.
template <class T>
T block_on(Runtime& rt, asio::awaitable<T> task) {
    return rt.spawn(std::move(task), asio::use_future).get();
}

}  // namespace orv
