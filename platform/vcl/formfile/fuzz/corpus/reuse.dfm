object F: TForm
  object A: TPanel
    object B: TPanel
      object A: TPanel
      end
    end
  end
  ActiveControl = B
end
