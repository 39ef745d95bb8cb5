"""Our ICE session against aioice. Both start as the controlled agent, so the tie-breakers decide."""

import asyncio
import subprocess
import unittest

import aioice

from programs import BIN_DIR, PATIENCE

HOST = "192.0.2.1"  # aioice offers no loopback address


class AgainstAioice(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(["ip", "addr", "add", f"{HOST}/32", "dev", "lo"], check=True)
        cls.addClassCleanup(subprocess.run, ["ip", "addr", "del", f"{HOST}/32", "dev", "lo"], check=True)

    async def negotiate(self, tie_breaker):
        """Returns our role, and whether aioice ended up controlling."""
        ours = await asyncio.create_subprocess_exec(BIN_DIR / "p2p-ice-agent", HOST, str(tie_breaker),
                                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addAsyncCleanup(ours.wait)
        self.addCleanup(ours.kill)
        judge = aioice.Connection(ice_controlling=False, use_ipv6=False)
        self.addAsyncCleanup(judge.close)
        await judge.gather_candidates()

        lines = (await ours.stdout.readuntil(b"\n\n")).decode().splitlines()
        attributes = dict(line[2:].split(":", 1) for line in lines if line.startswith("a="))
        judge.remote_username, judge.remote_password = attributes["ice-ufrag"], attributes["ice-pwd"]
        await judge.add_remote_candidate(aioice.Candidate.from_sdp(attributes["candidate"].replace("UDP", "udp")))
        await judge.add_remote_candidate(None)

        candidate, = judge.local_candidates
        candidate.foundation = "H1"  # aioice's 32 characters are one more than our reader takes
        ours.stdin.write(f"a=ice-ufrag:{judge.local_username}\na=ice-pwd:{judge.local_password}\n"
                         f"m=audio {candidate.port} RTP/AVP 0\nc=IN IP4 {HOST}\n"
                         f"a=candidate:{candidate.to_sdp()}\n\n".encode())

        await asyncio.wait_for(judge.connect(), PATIENCE)
        status, role, remote = (await asyncio.wait_for(ours.stdout.readline(), PATIENCE)).decode().split()
        self.assertEqual((status, remote), ("0", f"{HOST}:{candidate.port}"))
        return role, judge.ice_controlling

    async def test_we_win_the_role_conflict(self):
        self.assertEqual(await self.negotiate(2**64 - 1), ("controlling", False))

    async def test_aioice_wins_the_role_conflict(self):
        self.assertEqual(await self.negotiate(0), ("controlled", True))


if __name__ == "__main__":
    unittest.main()
