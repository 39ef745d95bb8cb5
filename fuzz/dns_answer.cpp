/*
 * Checks any bytes as the answer to one fixed query, then parses them whatever the check said.
 */
#include "base/CQivLog.h"
#include "sdk/net/DnsMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setLogLevel(kLogSilent);
    static const auto query = QivSdk::PakageDNS("a.b", 1);
    QivSdk::IsAnswerTo({data, size}, query);
    QivSdk::RecvAnalyse({data, size}, query.size());
    return 0;
}
