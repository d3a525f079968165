#include "frame/method_scope.h"

#include "frame/c_data_source.h"
#include "platform/data_access_enums.h"

namespace tallo {

MethodScope::MethodScope(std::shared_ptr<CDataSource> data_source, std::shared_ptr<tallo::Connection> connection)
    : data_source_(std::move(data_source)), connection_(std::move(connection)) {}

MethodScope::~MethodScope() { Abandon(); }

const CParse& MethodScope::Parser() const { return *data_source_->ParseObject(); }

void MethodScope::HandOver() {
  if (result_) {
    result_->SetActiveConnection(nullptr);
    result_.reset();
  }
  if (connection_) {
    std::shared_ptr<tallo::Connection> connection = std::move(connection_);
    if (connection->State() == ado::kStateOpen) connection->Close();
  }
}

void MethodScope::Abandon() noexcept {
  try {
    if (result_) result_->SetActiveConnection(nullptr);
  } catch (...) {
  }
  result_.reset();
  try {
    if (connection_ && connection_->State() == ado::kStateOpen) connection_->Close();
  } catch (...) {
  }
  connection_.reset();
}

}  // namespace tallo
