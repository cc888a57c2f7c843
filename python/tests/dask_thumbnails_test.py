"""The batch recipe python/recipes/zvk-dask-thumbnails.py on a LocalCluster
of two worker processes over the loopback: every document gets the thumbnail
the plug-in makes here, and the one without a usable preview is named and
fails the run. ZVK_MAKE names the build's zvk-make."""

import os
import subprocess
import sys
import tempfile

try:
    import dask.bag  # noqa: F401
    import distributed  # noqa: F401
except ImportError as missing:
    print(f"SKIPPED: {missing} (packages python3-dask, python3-distributed)")
    sys.exit(0)

from PIL import Image

import pillow_zvk  # noqa: F401

RECIPE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "recipes", "zvk-dask-thumbnails.py")

with tempfile.TemporaryDirectory(prefix="pillow-zvk-dask-") as work:
    documents = []
    for side in range(20, 56):
        documents.append(os.path.join(work, f"scene-{side}.zvk"))
        subprocess.run([os.environ["ZVK_MAKE"], "--scene", str(side), documents[-1]], check=True,
                       stdout=subprocess.DEVNULL)
    broken = os.path.join(work, "broken.zvk")
    with open(documents[0], "rb") as whole, open(broken, "wb") as cut:
        cut.write(whole.read()[:-10])
    folder = os.path.join(work, "thumbnails")

    run = subprocess.run([sys.executable, RECIPE, "--workers", "2", "--size", "32", folder, *documents, broken],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 1, (run.returncode, run.stderr)
    assert f"no thumbnail for {broken}: The zorvik document has no usable preview" in run.stderr, run.stderr
    assert sorted(os.listdir(folder)) == sorted(os.path.basename(path) + ".png" for path in documents)
    for path in documents:
        with Image.open(path) as expected, Image.open(os.path.join(folder, os.path.basename(path) + ".png")) as made:
            expected.thumbnail((32, 32))
            assert (made.size, made.tobytes()) == (expected.size, expected.tobytes()), path
    print(f"{len(documents)} thumbnails made by two worker processes, the broken document named")
