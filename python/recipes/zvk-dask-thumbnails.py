#!/usr/bin/python3
"""Thumbnails of many zorvik documents, made with dask.bag on a Dask cluster.

    zvk-dask-thumbnails.py [--scheduler ADDRESS | --workers N] [--size N] FOLDER DOCUMENT...

Each document's preview, shrunk to fit N x N pixels (--size, default 128),
becomes FOLDER/<document's name>.png. Without --scheduler a LocalCluster of
worker processes on this machine does the work (--workers, default one per
processor), reached over the loopback only; with it, the cluster of a
running dask-scheduler, whose dask-worker processes have pillow_zvk
installed and reach the documents and FOLDER under the same paths (a shared
folder). Each worker imports the plug-in itself, in the mapped function.
Prints a line for each document without a usable preview and then exits
with 1.
"""

import argparse
import os
import sys


def make_thumbnail(path, folder, size):
    """On a worker: (path, None) once path's thumbnail is in folder, else
    (path, why there is none)."""
    import pillow_zvk  # noqa: F401  (registers ZVK with this worker's Pillow)
    from PIL import Image

    try:
        with Image.open(path) as image:
            image.thumbnail((size, size))
            image.save(os.path.join(folder, os.path.basename(path) + ".png"))
    except OSError as error:
        return path, str(error)
    return path, None


def make_thumbnails(paths, folder, size):
    """Maps make_thumbnail over paths on the cluster of the current client."""
    import dask.bag

    return dask.bag.from_sequence(paths).map(make_thumbnail, folder, size).compute()


def main():
    parser = argparse.ArgumentParser(description="Thumbnails of zorvik documents on a Dask cluster.")
    parser.add_argument("--scheduler", help="address of a running dask-scheduler, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="worker processes of the local cluster")
    parser.add_argument("--size", type=int, default=128, help="largest side of a thumbnail in pixels")
    parser.add_argument("folder")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()

    from distributed import Client, LocalCluster

    folder = os.path.abspath(args.folder)
    os.makedirs(folder, exist_ok=True)
    paths = [os.path.abspath(path) for path in args.documents]
    if args.scheduler:
        with Client(args.scheduler):
            results = make_thumbnails(paths, folder, args.size)
    else:
        # Every server of the cluster on the loopback: the scheduler's and
        # the workers' HTTP servers (their health and dashboard pages) too,
        # which otherwise listen on every interface.
        loopback = "127.0.0.1"
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host=loopback,
                          dashboard_address=f"{loopback}:0", worker_dashboard_address=f"{loopback}:0") as cluster, \
                Client(cluster):
            results = make_thumbnails(paths, folder, args.size)
    failed = [(path, reason) for path, reason in results if reason is not None]
    for path, reason in failed:
        print(f"zvk-dask-thumbnails: no thumbnail for {path}: {reason}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
