// The campaign tables' rows and values as the campaign store's files read
// and write them. For those files only.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <string>

#include "CampaignStore.h"
#include "RecordSql.h"

namespace quorlix {

inline QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

inline QVariant MsOrNull(const std::optional<std::int64_t>& Ms) {
  return Ms ? QVariant(static_cast<qlonglong>(*Ms)) : QVariant(QMetaType::fromType<qlonglong>());
}

inline std::optional<std::int64_t> Ms(const QSqlQuery& Query, int Column) {
  if (Query.value(Column).isNull()) return std::nullopt;
  return Query.value(Column).toLongLong();
}

inline constexpr const char* kGatewayColumns =
    "name, port, dial, group_name, host, seq, group_index, state, attempts, failures, forgiven, claimed_by, "
    "lease_until_ms, retry_at_ms, last_outcome, last_reason, last_hint, version_before, version_after, "
    "record_ids, updated_ms";

// A row read with kGatewayColumns, and one read with kCampaignColumns.
TCampaignGateway GatewayOfRow(const QSqlQuery& Query);

inline constexpr const char* kCampaignColumns =
    "name, created_utc, image_sha256, image_version, image_file, retries, retry_after_ms, max_failures, "
    "window_text, lease_ms, halted, halt_reason";

TCampaign CampaignOfRow(const QSqlQuery& Query);

}  // namespace quorlix
