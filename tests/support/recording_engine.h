// RecordingEngine: test support at the engine seam. Registered under a provider name of its own, it
// stands in front of another engine: each session it opens is the other engine's session on the same
// database (the connect string's Provider swapped), wrapped so that every batch run through it is kept,
// text and parameters as sent, before it is passed on. A test calls a method on a descriptor naming
// this provider and then reads what the method sent, in the order sent.
//
// Ownership: the engine owns the record; the sessions it opens refer to it and must not outlive it.
// Thread-safety: the record is guarded, so sessions on several threads may record at once; Sent() hands
// out the record itself, for a test that reads it while no session runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine_session.h"

namespace tallo::testing_support {

// One batch as a session received it.
struct SentBatch {
  std::string text;
  std::vector<BoundParameter> parameters;
};

class RecordingEngine final : public Engine {
 public:
  RecordingEngine(std::shared_ptr<Engine> inner, std::string inner_provider)
      : inner_(std::move(inner)), inner_provider_(std::move(inner_provider)) {}

  std::unique_ptr<EngineSession> OpenSession(const ConnectStringProperties& properties) override {
    ConnectStringProperties forwarded = properties;
    forwarded.Set("Provider", inner_provider_);
    return std::make_unique<Session>(inner_->OpenSession(forwarded), *this);
  }

  // What has been sent since the last call, and a fresh record from here on.
  std::vector<SentBatch> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }
  // What has been sent so far, in the order sent; Clear forgets it.
  const std::vector<SentBatch>& Sent() const { return sent_; }
  void Clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  class Session final : public EngineSession {
   public:
    Session(std::unique_ptr<EngineSession> inner, RecordingEngine& owner) : inner_(std::move(inner)), owner_(owner) {}

    std::vector<StatementOutcome> Execute(std::string_view batch, const std::vector<BoundParameter>& parameters,
                                          const ExecuteLimits& limits) override {
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.sent_.push_back(SentBatch{std::string(batch), parameters});
      }
      return inner_->Execute(batch, parameters, limits);
    }
    void BeginTransaction() override { inner_->BeginTransaction(); }
    void CommitTransaction() override { inner_->CommitTransaction(); }
    void RollbackTransaction() override { inner_->RollbackTransaction(); }
    bool InTransaction() const override { return inner_->InTransaction(); }
    std::string DbmsName() const override { return inner_->DbmsName(); }
    std::string DbmsVersion() const override { return inner_->DbmsVersion(); }

   private:
    std::unique_ptr<EngineSession> inner_;
    RecordingEngine& owner_;
  };

  std::shared_ptr<Engine> inner_;
  std::string inner_provider_;
  std::mutex mutex_;
  std::vector<SentBatch> sent_;
};

}  // namespace tallo::testing_support
