"""The pieces of the stand-in camera. Tests import `camera`, not these."""
