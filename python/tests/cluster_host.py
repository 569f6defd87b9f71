# SPDX-License-Identifier: BSD-3-Clause
"""Runs a Dask cluster of worker processes (two unless WORKERS says), as the
machines of a cluster would, for test_archives.py and bench/python_scale.sh:
prints the scheduler's address, then serves until its standard input closes.

    cluster_host.py [WORKERS]
"""

import sys

from distributed import LocalCluster

if __name__ == "__main__":
    workers = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    with LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=None) as cluster:
        print(cluster.scheduler_address, flush=True)
        sys.stdin.read()
