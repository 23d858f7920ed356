#include "app/vault_password_line.hpp"

#include "platform/glib_ptr.hpp"

#include <gio/gio.h>

#include <atomic>

namespace vexlorin {

struct vault_password_line::call {
    invoke_responder responder;
    g_object_ptr<GCancellable> cancellable{g_cancellable_new()};
    // A call that has not started yet waits for the Secret Service as well.
    std::atomic<vault_password_step> step{vault_password_step::get};
    std::atomic<bool> timed_out{false};
    std::string wait_note;    // the end of the answer at the deadline
    GSource* timer = nullptr; // owned; destroyed when the call ends

    call(invoke_responder r, std::string note) : responder(std::move(r)), wait_note(std::move(note)) {}
    ~call() {
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
    }
};

struct vault_password_line::shared {
    lookup_fn lookup;
    std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::shared_ptr<call>> queue;
    std::shared_ptr<call> running;
    bool stopping = false;
};

namespace {

std::string wait_note(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
    return "the Secret Service did not answer within " + amount;
}

} // namespace

vault_password_line::vault_password_line(lookup_fn lookup, std::chrono::milliseconds limit)
    : m_shared(std::make_shared<shared>()) {
    m_shared->lookup = std::move(lookup);
    m_shared->limit = limit;
    m_worker = std::thread([line = m_shared] { work(line); });
}

vault_password_line::~vault_password_line() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        for (auto& c : m_shared->queue) g_cancellable_cancel(c->cancellable.get());
        if (m_shared->running) g_cancellable_cancel(m_shared->running->cancellable.get());
        m_shared->ready.notify_all();
    }
    m_worker.join();
}

void vault_password_line::submit(invoke_responder responder) {
    auto c = std::make_shared<call>(std::move(responder), wait_note(m_shared->limit));
    // The deadline counts from the call's arrival, also while it waits behind
    // another one; it fires on the main context.
    c->timer = g_timeout_source_new(static_cast<guint>(m_shared->limit.count()));
    g_source_set_callback(
        c->timer,
        [](gpointer data) -> gboolean {
            if (auto pending = static_cast<std::weak_ptr<call>*>(data)->lock()) {
                pending->timed_out = true;
                // Answered before the lookup is cancelled, so the worker's own
                // "cancelled" failure can never come first. No-op when the
                // call has been answered already.
                pending->responder.reject(std::string(error_prefix(pending->step.load())) + pending->wait_note);
                g_cancellable_cancel(pending->cancellable.get());
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<call>(c), [](gpointer data) { delete static_cast<std::weak_ptr<call>*>(data); });
    g_source_attach(c->timer, nullptr);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(c));
    }
    m_shared->ready.notify_one();
}

void vault_password_line::work(std::shared_ptr<shared> line) {
    for (;;) {
        std::shared_ptr<call> c;
        {
            std::unique_lock lock(line->mutex);
            line->ready.wait(lock, [&] { return line->stopping || !line->queue.empty(); });
            if (line->stopping) {
                line->queue.clear();
                return;
            }
            c = std::move(line->queue.front());
            line->queue.pop_front();
            // Answered at its deadline while it waited: nothing is left to do.
            if (c->timed_out) continue;
            line->running = c;
        }
        result<std::string> password = fail("the password lookup did not run");
        try {
            password = line->lookup(c->cancellable.get(), &c->step);
        } catch (const std::exception& e) {
            password = fail(std::string(error_prefix(c->step.load())) + e.what());
        }
        // When the deadline passed, it has answered already.
        if (!c->timed_out) {
            if (password) c->responder.resolve(*password);
            else c->responder.reject(password.failure());
        }
        std::lock_guard lock(line->mutex);
        line->running.reset();
    }
}

} // namespace vexlorin
