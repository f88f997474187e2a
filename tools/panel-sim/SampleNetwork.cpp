#include "SampleNetwork.h"

QJsonObject SampleNetwork::document(const QJsonArray &enrolled)
{
    const QJsonArray devices{
        QJsonObject{{"name", "build-server"}, {"dns_name", "build-server.lark.example.net"},
                    {"address", "100.64.0.2"}, {"os", "linux"}, {"online", true}, {"connection", "direct"}},
        QJsonObject{{"name", "ada-phone"}, {"dns_name", "ada-phone.lark.example.net"}, {"address", "100.64.0.3"},
                    {"os", "android"}, {"online", true}, {"connection", "relayed"}},
        QJsonObject{{"name", "nas"}, {"dns_name", "nas.lark.example.net"}, {"address", "100.64.0.4"},
                    {"os", "linux"}, {"online", false}},
        QJsonObject{{"name", "studio-mac"}, {"dns_name", ""}, {"address", "100.64.0.5"}, {"os", "macos"},
                    {"online", true}, {"connection", "direct"}},
    };
    const QJsonArray services{
        QJsonObject{{"name", "Wiki"}, {"dns_name", "build-server.lark.example.net"}, {"address", "100.64.0.2"},
                    {"kind", "web"}, {"url", "http://build-server.lark.example.net/"}},
        QJsonObject{{"name", "Git"}, {"dns_name", "build-server.lark.example.net"}, {"address", "100.64.0.2"},
                    {"kind", "ssh"}},
        QJsonObject{{"name", "Photos"}, {"dns_name", "nas.lark.example.net"}, {"address", "100.64.0.4"},
                    {"kind", "web"}, {"url", "http://nas.lark.example.net:8080/"}},
    };
    return {
        {"member", QJsonObject{{"name", "Ada Lovelace"}, {"email", "ada@example.net"}}},
        {"devices", devices},
        {"services", services},
        {"network_domain", "lark.example.net"},
        {"enrolled", enrolled},
    };
}
