"""Hosts in network namespaces of their own, on a bridge that stands for the internet, some behind NATs of nftables."""

import subprocess


class Host:
    """This network namespace, or a new one that lasts as long as the test."""

    def __init__(self, test, is_new=True):
        self.test = test
        self.prefix = []
        self.router = None
        if is_new:
            holder = self.start("unshare", "--net", "sh", "-c", "ip link set lo up && echo && exec cat")
            holder.stdout.readline()
            self.pid = holder.pid
            self.prefix = ["nsenter", f"--net=/proc/{self.pid}/ns/net"]

    def run(self, script):
        return subprocess.check_output([*self.prefix, "sh", "-ec", script], text=True)

    def start(self, *command):
        process = subprocess.Popen([*self.prefix, *command], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.test.enterContext(process)
        self.test.addCleanup(process.kill)
        return process


def make_internet(test, *addresses):
    """Makes this namespace the internet: a bridge with the addresses, and no default route, until the test ends."""
    internet = Host(test, is_new=False)
    route = internet.run("ip route show default").strip()
    internet.run("ip route del default; ip link add internet type bridge; ip link set internet up")
    test.addCleanup(internet.run, f"ip link del internet{f'; ip route add {route}' if route else ''}")
    for address in addresses:
        internet.run(f"ip addr add {address}/24 dev internet")
    return internet


def host_behind_nat(internet, number, masquerade="", extra_addresses=0, udp_ports=None):
    """A host 10.N.0.2 behind a router 192.0.2.N, whose nftables rule reads `masquerade MASQUERADE`, or for UDP gives
    each new destination a port drawn from the range UDP_PORTS. The router answers nothing from the internet itself,
    and lets in only what its connection tracking expects."""
    rules = f"oif wan meta l4proto udp masquerade to :{udp_ports} fully-random; " if udp_ports else ""
    router, host = Host(internet.test), Host(internet.test)
    internet.run(f"""ip link add up{number} type veth peer name wan netns {router.pid}
        ip link set up{number} master internet up""")
    router.run(f"""ip addr add 192.0.2.{number}/24 dev wan; ip link set wan up
        ip link add lan type veth peer name eth netns {host.pid}
        ip addr add 10.{number}.0.1/24 dev lan; ip link set lan up
        echo 1 >/proc/sys/net/ipv4/ip_forward
        nft 'table ip nat {{ chain out {{ type nat hook postrouting priority 100; {rules}oif wan masquerade {masquerade}; }}
             chain in {{ type filter hook input priority 0; iif wan drop; }}; }}'""")
    host.run(f"""ip addr add 10.{number}.0.2/24 dev eth; ip link set eth up; ip route add default via 10.{number}.0.1
        for n in $(seq {extra_addresses}); do ip addr add 172.31.1{number}.1$n/32 dev eth; done""")
    host.router = router
    return host
