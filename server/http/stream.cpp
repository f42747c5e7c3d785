/*
 * Runs the WebSocket side: one session per client and a hub that feeds them all from a single
 * subscription to the core. The core's callbacks build a message once and post one job to the I/O
 * thread, which puts it into each session's queue. A session writes its queue one message at a
 * time and reads client messages alongside. The hub holds sessions weakly; their pending
 * operations keep them alive.
 */
#include "http/stream.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

#include "http/stream_messages.h"

namespace nolvikd::web {
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr size_t kMessageLimit = 64 * 1024;
// Period messages a slow client may have waiting; past that the oldest are dropped (events
// never are).
constexpr size_t kQueueLimit = 64;

// Queue, flags and socket are touched on the I/O thread only, so they have no lock. Work from
// other threads has to be posted there.
template <class Stream>
class StreamSession : public StreamClient,
                      public std::enable_shared_from_this<StreamSession<Stream>> {
 public:
  // The running number makes the label unique, so two connections from one address stay apart:
  // "ws-1@..." and "ws-2@...".
  StreamSession(Shared& shared, Stream&& stream, std::string ip, std::unique_ptr<ClientSlot> slot)
      : shared_(shared),
        ws_(std::move(stream)),
        slot_(std::move(slot)),
        handler_(shared, ip, "ws-" + std::to_string(shared.next_stream++) + "@" + ip) {}

  // Also covers a session whose handshake failed and which never reached Gone. After Gone this is
  // a second call with the same label.
  ~StreamSession() override { shared_.core.ClientGone(handler_.label()); }

  void Run(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& r) { r.set(http::field::server, "nolvikd"); }));
    ws_.read_message_max(kMessageLimit);
    // Replies may come from a drive's lane thread: they go to the I/O thread.
    handler_.set_send([weak = this->weak_from_this()](std::string text) {
      auto self = weak.lock();
      if (!self) return;
      auto shared_text = std::make_shared<const std::string>(std::move(text));
      asio::post(self->ws_.get_executor(), [self, shared_text] { self->Queue(shared_text, true); });
    });
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // The session joins only after the handshake, because no message may be written before it
      // completes.
      self->shared_.hub.Add(self);
      self->Read();
    });
  }

  // Called by the hub's job on the I/O thread, which runs this session's handlers too.
  void SendSnapshot(const std::shared_ptr<const Snapshot>& snapshot,
                    const std::shared_ptr<const std::string>& all) override {
    if (!handler_.Wants(*snapshot)) return;
    // A client without a filter gets the text made once for all; a filtered one has its own
    // rendered. Both may be dropped when the queue is full.
    Queue(handler_.filter().all() ? all : handler_.Render(*snapshot), false);
  }

  void SendEvent(const std::shared_ptr<const std::string>& text) override { Queue(text, true); }

 private:
  struct Out {
    std::shared_ptr<const std::string> text;
    bool keep;
  };

  void Read() {
    ws_.async_read(in_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Gone();
      std::string text = beast::buffers_to_string(self->in_.data());
      // Empties the buffer; otherwise the next message would be appended to this one.
      self->in_.consume(self->in_.size());
      if (!self->ws_.got_text()) {
        self->handler_.Reject(400, "send JSON text messages");
      } else {
        self->handler_.Handle(text);
      }
      self->Read();
    });
  }

  void Queue(std::shared_ptr<const std::string> text, bool keep) {
    if (closed_) return;
    // With 64 waiting and the front being written, the search starts at the second entry, removes
    // the oldest period message and leaves 64 after the push. If only kept messages wait, nothing
    // is removed and the queue grows past the limit.
    if (!keep && out_.size() >= kQueueLimit) {
      // Drop the oldest period message that is not being written.
      for (auto it = out_.begin() + (writing_ ? 1 : 0); it != out_.end(); ++it) {
        if (!it->keep) {
          out_.erase(it);
          break;
        }
      }
    }
    out_.push_back({std::move(text), keep});
    if (!writing_) Write();
  }

  void Write() {
    // While this is set, the front of out_ is the message on the wire and has to stay in place. It
    // also keeps to the one outstanding write that the WebSocket stream allows.
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*out_.front().text),
                    [self = this->shared_from_this()](beast::error_code ec, size_t) {
                      if (ec) return self->Gone();
                      // Removed only now, since the write was using the text. The next write
                      // starts from here, so messages leave in queue order.
                      self->out_.pop_front();
                      self->writing_ = false;
                      if (!self->out_.empty()) self->Write();
                    });
  }

  void Gone() {
    // Both the pending read and the pending write can fail when a connection ends; only the first
    // gets past this line.
    if (closed_) return;
    closed_ = true;
    out_.clear();
    shared_.hub.Remove(this);
    shared_.core.ClientGone(handler_.label());
  }

  Shared& shared_;
  websocket::stream<Stream> ws_;
  std::unique_ptr<ClientSlot> slot_;
  StreamMessages handler_;
  beast::flat_buffer in_;
  std::deque<Out> out_;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

// A plain connection's WebSocket runs on the bare socket: the WebSocket keeps its own time-outs,
// and the HTTP stream's layer would cost every write to every client a timer check and an
// executor copy.
void StartStream(Shared& shared, PlainStream&& stream, http::request<http::string_body> request,
                 std::string ip, std::unique_ptr<ClientSlot> slot) {
  std::make_shared<StreamSession<tcp::socket>>(shared, stream.release_socket(), std::move(ip),
                                               std::move(slot))
      ->Run(std::move(request));
}

void StartStream(Shared& shared, TlsStream&& stream, http::request<http::string_body> request,
                 std::string ip, std::unique_ptr<ClientSlot> slot) {
  std::make_shared<StreamSession<TlsStream>>(shared, std::move(stream), std::move(ip),
                                             std::move(slot))
      ->Run(std::move(request));
}

void StreamHub::Start() {
  subscription_ = core_.Subscribe(
      [this](const std::shared_ptr<const Snapshot>& snapshot) {
        auto clients = Clients();
        // Without clients the message is not even rendered.
        if (clients.empty()) return;
        auto all = std::make_shared<const std::string>(
            SnapshotText(core_.drives(), core_.signals(), *snapshot, {}));
        // The job owns the clients, the snapshot and the text, so a client that leaves in the
        // meantime stays valid until the job has run.
        asio::post(io_, [clients = std::move(clients), snapshot, all] {
          for (const auto& c : clients) c->SendSnapshot(snapshot, all);
        });
      },
      [this](const Event& event) {
        auto clients = Clients();
        if (clients.empty()) return;
        auto text = std::make_shared<const std::string>(Dump(EventJson(core_, event)));
        asio::post(io_, [clients = std::move(clients), text] {
          for (const auto& c : clients) c->SendEvent(text);
        });
      });
}

std::vector<std::shared_ptr<StreamClient>> StreamHub::Clients() {
  std::vector<std::shared_ptr<StreamClient>> clients;
  std::lock_guard lock(mutex_);
  clients.reserve(clients_.size());
  for (auto& weak : clients_) {
    // Sessions that have already ended are skipped. The caller gets its own list and so does not
    // hold the mutex while it renders or posts.
    if (auto c = weak.lock()) clients.push_back(std::move(c));
  }
  return clients;
}

void StreamHub::Stop() {
  // Done before the mutex is taken, because the callbacks lock it themselves. Zero stands for no
  // subscription, so a second Stop skips this.
  if (subscription_) core_.Unsubscribe(subscription_);
  subscription_ = 0;
  std::lock_guard lock(mutex_);
  clients_.clear();
}

void StreamHub::Add(const std::shared_ptr<StreamClient>& client) {
  std::lock_guard lock(mutex_);
  clients_.push_back(client);
}

void StreamHub::Remove(const StreamClient* client) {
  std::lock_guard lock(mutex_);
  // Entries whose session has already ended are swept out in the same pass.
  std::erase_if(clients_, [client](const std::weak_ptr<StreamClient>& weak) {
    auto c = weak.lock();
    return !c || c.get() == client;
  });
}

}  // namespace nolvikd::web
