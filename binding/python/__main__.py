"""python -m nurv: show the module version and run the demonstration functions."""
import nurv


def main():
    print("nurv", nurv.__version__, flush=True)
    print("my_mod(7, 3) =", nurv.my_mod(7, 3), flush=True)
    print("factoral(13) =", nurv.factoral(13), flush=True)
    print("average([[1, 2], [3]]) =", nurv.average([[1, 2], [3]]), flush=True)
    cb = nurv.Callback()
    nurv.setCallback(cb)
    nurv.doSomeWithCallback()
    nurv.doSomeWithCallback()
    nurv.setCallback(None)
    nurv.doSomeWithCallback()


if __name__ == "__main__":
    main()
